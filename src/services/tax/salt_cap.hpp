// The cap on the deduction for state and local taxes (SALT), which the law sets per tax year:
// none before 2018; $10,000 from 2018; for 2025 to 2029 a higher cap that grows 1 % a year and
// shrinks for incomes above a threshold; $10,000 again from 2030. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace tobrink::services::tax {

struct SaltCap {
  int32_t year = 0;
  uint32_t cap = 0;                      // whole dollars
  uint32_t married_separate_cap = 0;     // whole dollars
  std::optional<uint32_t> phase_down_above;  // modified AGI, whole dollars; set for 2025-2029
  uint32_t floor = 0;                    // the cap never shrinks below this (whole dollars)
};

// Nothing for a year before the cap existed.
std::optional<SaltCap> salt_cap_for_year(int32_t year);

// 40400 -> "40,400".
std::string grouped_dollars(uint32_t whole);

// The year's cap in a sentence, e.g. "For 2026 the combined SALT deduction is capped at $40,400 …".
std::string salt_cap_sentence(int32_t year);

// Keys year, cap, marriedSeparateCap, phaseDownAbove (when set), floor, sentence.
json::Value to_json(const SaltCap& c);

}  // namespace tobrink::services::tax
