// The tax export of one year: every tax-tagged ledger row of the year plus synthetic
// rows for the year's TSP contributions, with totals and counts per category
// (build_tax_export_payload), and the two renderings of such a payload: CSV text whose
// cells are guarded against spreadsheet formulas, and the plain-text summary. The
// renderers read nothing but the payload, so they print exactly what the page holds.
//
// The payload is read on the caller's connection (the caller holds dbHandle); the
// renderers are pure. Safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/tax/yearly.hpp"

namespace tobrink::services::tax {

struct TaxExportRow {
  std::string date;
  std::string merchant;
  int64_t amount_cents = 0;
  std::string account;
  std::string spending_category;
  std::string tax_category;
  std::string tax_category_label;
  std::string notes;
  bool pending = false;

  friend bool operator==(const TaxExportRow&, const TaxExportRow&) = default;
};
json::Value to_json(const TaxExportRow& r);
json::Status from_json(json::Input in, TaxExportRow& out);

struct TaxExportPayload {
  int32_t year = 0;
  std::vector<TaxExportRow> rows;
  TspContributionTotalsForYear tsp_contributions;
  std::map<std::string, int64_t> totals_by_tax_category;  // byte order of the id
  std::map<std::string, int64_t> counts_by_tax_category;
  std::string generated_at;
};
json::Value to_json(const TaxExportPayload& p);
// All six keys required.
json::Status from_json(json::Input in, TaxExportPayload& out);

// Ledger rows are read in pages of this many until the year is exhausted.
inline constexpr int64_t kExportPageRows = 5000;

// The payload of a supported year; generated_at is the caller's time stamp text. A
// failed ledger read is an `other` status (the caller logs it as its plain error), a
// failed TSP read a `database` one.
core::Result<TaxExportPayload> build_tax_export_payload(db::Connection& conn, int64_t user_id, int32_t year,
                                                        std::string generated_at);

// "-" for a negative amount, whole dollars without grouping, ".", two cent digits.
std::string format_cents(__int128 cents);

// The formula guard and CSV quoting of one cell.
std::string escape_csv_cell(std::string_view cell);

std::string render_tax_export_csv(const TaxExportPayload& payload);
std::vector<std::string> render_tax_export_summary(const TaxExportPayload& payload);

}  // namespace tobrink::services::tax
