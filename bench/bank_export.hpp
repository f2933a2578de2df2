// A bank's CSV export of `rows` lines (date, quoted description with a comma, signed
// amount, category, running balance), the same text for the same count.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <string>

namespace tobrink::bench {

inline std::string bank_export(int rows) {
  static const std::array<const char*, 5> categories = {"Groceries", "Dining", "Utilities", "Travel", "Income"};
  std::string text = "Date,Description,Amount,Category,Balance\n";
  text.reserve(static_cast<std::size_t>(rows) * 64);
  for (int i = 0; i < rows; ++i) {
    const int day = i % 1460;
    fmt::format_to(std::back_inserter(text), "{:02}/{:02}/{},\"MERCHANT {}, STORE #{}\",{}{}.{:02},{},\"{},{:03}.{:02}\"\n",
                   1 + (day / 28) % 12, 1 + day % 28, 2022 + day / 365, i % 500, i % 97, i % 7 == 0 ? "-" : "",
                   5 + (i * 37) % 2000, i % 100, categories[i % 5], 1 + i % 9, i % 1000, i % 100);
  }
  return text;
}

}  // namespace tobrink::bench
