#include "services/csv_import/csv_parse.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "services/csv_import/csv_reader.hpp"

namespace tobrink::services::csv_import {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr const char* kNoDataRows = "CSV has no data rows.";
constexpr const char* kNoDateColumn = "Could not find a date column.";
constexpr const char* kNoDescriptionColumn = "Could not find a description column.";
constexpr const char* kNoAmountColumn = "Could not find an amount, debit, or credit column.";

// A cell of the record, or empty text past the end of a short record.
std::string_view cell_at(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  if (!column || *column >= cells.size()) return {};
  return cells[*column];
}

// The cell's amount, 0 when the column is missing or the cell does not parse.
double amount_or_zero(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  if (!column) return 0;
  return parse_csv_amount(cell_at(cells, column)).value_or(0);
}

}  // namespace

ParsedCsv parse_csv_import(std::string_view csv_text) {
  ParsedCsv out;
  // Spreadsheet programs write a byte-order mark; it is no part of the first header.
  if (csv_text.starts_with(kUtf8Bom)) csv_text.remove_prefix(kUtf8Bom.size());
  const std::vector<std::string_view> records = split_csv_records(csv_text);
  if (records.size() < 2) {
    out.warnings.emplace_back(kNoDataRows);
    return out;
  }

  out.detected_headers = parse_csv_import_row_fields(records[0]);
  const auto find = [&](std::span<const std::string_view> synonyms) {
    return find_csv_header(out.detected_headers, synonyms);
  };
  const auto& synonyms = CSV_HEADER_SYNONYMS;
  const auto date_col = find(synonyms.date);
  const auto description_col = find(synonyms.description);
  const auto amount_col = find(synonyms.amount);
  const auto debit_col = find(synonyms.debit);
  const auto credit_col = find(synonyms.credit);
  const auto category_col = find(synonyms.category);
  const auto balance_col = find(synonyms.balance);
  const auto type_col = find(synonyms.type);
  if (!date_col) {
    out.warnings.emplace_back(kNoDateColumn);
    return out;
  }
  if (!description_col) {
    out.warnings.emplace_back(kNoDescriptionColumn);
    return out;
  }
  if (!amount_col && !debit_col && !credit_col) {
    out.warnings.emplace_back(kNoAmountColumn);
    return out;
  }

  if (type_col) {
    for (std::size_t i = 1; i < records.size() && !out.card_statement; ++i) {
      const std::string type = lower_case(cell_at(parse_csv_import_row_fields(records[i]), type_col));
      out.card_statement =
          std::find(CARD_TRANSACTION_TYPES.begin(), CARD_TRANSACTION_TYPES.end(), type) != CARD_TRANSACTION_TYPES.end();
    }
  }

  std::string balance_date;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::size_t line = i + 1;
    const std::vector<std::string> cells = parse_csv_import_row_fields(records[i]);

    const std::string_view date_cell = cell_at(cells, date_col);
    std::optional<std::string> date = parse_csv_date(date_cell);
    if (!date) {
      out.warnings.push_back(fmt::format("Row {}: bad date \"{}\"", line, date_cell));
      continue;
    }
    const std::string_view description = cell_at(cells, description_col);
    if (description.empty()) {
      out.warnings.push_back(fmt::format("Row {}: empty description", line));
      continue;
    }

    std::optional<double> amount;
    if (amount_col) {
      amount = parse_csv_amount(cell_at(cells, amount_col));
      // A card statement's Amount column shows charges as positive: flip it. Debit
      // and credit columns already say which way the money went.
      if (amount && out.card_statement) amount = -*amount;
    } else {
      // A debit is an outflow and a credit an inflow, whatever sign the file wrote.
      if (const double debit = amount_or_zero(cells, debit_col); debit != 0) {
        amount = std::fabs(debit);
      } else if (const double credit = amount_or_zero(cells, credit_col); credit != 0) {
        amount = -std::fabs(credit);
      }
    }
    if (!amount || *amount == 0) {
      out.warnings.push_back(fmt::format("Row {}: zero or unparseable amount", line));
      continue;
    }

    std::optional<std::string> category;
    if (const std::string_view c = cell_at(cells, category_col); !c.empty()) category.emplace(c);

    if (balance_col) {
      // The latest date wins; among equal dates the later line.
      if (auto b = parse_csv_amount(cell_at(cells, balance_col)); b && (!out.balance || *date >= balance_date)) {
        out.balance = b;
        balance_date = *date;
      }
    }

    out.rows.push_back(CsvImportRow{.date = std::move(*date),
                                    .description = std::string(description),
                                    .merchant = std::string(description),
                                    .category = std::move(category),
                                    .amount = *amount});
  }
  return out;
}

}  // namespace tobrink::services::csv_import
