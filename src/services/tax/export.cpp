#include "services/tax/export.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/accounts/accounts.hpp"
#include "services/money/money.hpp"
#include "services/tax/categories.hpp"
#include "services/tax/salt_cap.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::tax {

namespace {

namespace tx = services::transactions;

// ---- the synthetic TSP rows ----
constexpr const char* kTspMerchant = "Federal Retirement Thrift Investment Board";
constexpr const char* kTspAccount = "TSP";
constexpr const char* kTspTraditionalId = "tsp_traditional_contributions";
constexpr const char* kTspRothId = "tsp_roth_contributions";
constexpr const char* kUnknownMerchant = "(unknown)";
// The cap counts the catch-up of the age reached in the year once a birth date is given.
constexpr const char* kCapNote =
    " Capped at the IRC § 402(g) elective-deferral limit, with the catch-up for your age when your birth date is "
    "entered — verify against your W-2 Box 12.";
constexpr const char* kRothCatchUpNote =
    " The catch-up is Roth only: last year's Social Security wages were over the IRS threshold.";

// ---- CSV ----
constexpr const char* kCsvHeader =
    "date,merchant,amount,account,spending_category,tax_category,tax_category_label,notes,pending";
constexpr const char* kPendingCell = "pending";

// ---- the summary ----
constexpr const char* kSummaryTitle = "Tobrink Tax Summary — Tax Year ";
constexpr const char* kGenerated = "Generated ";
constexpr const char* kDisclaimerLines[] = {
    "THIS IS A PERSONAL RECORD, NOT A TAX RETURN AND NOT TAX ADVICE.",
    "Consult a licensed tax professional. Verify totals against your",
    "W-2 (Box 1, Box 12), 1098, 1098-E, and year-end charitable receipts",
    "before filing.",
};
constexpr const char* kScheduleAHeading = "Schedule A — Itemized Deductions";
constexpr const char* kSchedule1Heading = "Schedule 1 — Adjustments to Income";
constexpr const char* kInformationalHeading = "Informational — Retirement Contributions";
constexpr const char* kScheduleATotal = "  Schedule A grand total: $";
constexpr const char* kSchedule1Total = "  Schedule 1 grand total: $";
constexpr const char* kNoScheduleA = "  (no Schedule A tagged transactions this year)";
constexpr const char* kNoSchedule1 = "  (no Schedule 1 tagged transactions this year)";
constexpr const char* kNoInformational = "  (no informational contributions this year)";
constexpr const char* kSaltPrefix = "salt_";
constexpr const char* kStudentLoanId = "student_loan_interest";
constexpr __int128 kStudentLoanCapCents = 250'000;
constexpr const char* kTspTraditionalNote = "    Reflected in W-2 Box 1 (reduced taxable wages) and Box 12 Code D.";
constexpr const char* kTspRothNote = "    Post-tax. Reflected in W-2 wages and Box 12 Code AA.";
constexpr std::size_t kRuleWidth = 37;
constexpr std::size_t kLabelWidth = 40;
constexpr std::size_t kAmountWidth = 14;

using CountMap = std::map<std::string, int64_t>;

json::Value map_to_json(const CountMap& m) {
  json::Value out = json::Value::object();
  for (const auto& [k, v] : m) out.push_member(k, json::Value(v));
  return out;
}

json::Status read_map(json::Input in, CountMap& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), "a map"));
  out.clear();
  for (const auto& [key, value] : in->as_object()) {
    int64_t v = 0;
    if (auto s = json::read(in.at(value), v); !s) return s;
    out[key] = v;
  }
  return {};
}

void add_saturating(int64_t& into, int64_t amount) {
  if (__builtin_add_overflow(into, amount, &into))
    into = amount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

std::string percent_one_decimal(double fraction) { return fmt::format("{:.1f}%", fraction * 100.0); }

std::string tsp_note(const TspContributionTotalsForYear& tsp, bool roth) {
  // The share each amount is of the year's total: a catch-up that must go to Roth moves
  // it off the elected split, and the note must add up to the amount beside it.
  const double roth_share = tsp.total_cents > 0 ? static_cast<double>(tsp.roth_cents) / static_cast<double>(tsp.total_cents)
                                                : tsp.roth_fraction;
  const double share = roth ? roth_share : 1.0 - roth_share;
  std::string note = "Estimated from " + percent_one_decimal(tsp.contribution_rate) + " contribution × $" +
                     format_cents(tsp.salary_cents) + " salary × " + percent_one_decimal(share);
  note += roth ? " Roth. Post-tax; already in W-2 wages." : " Traditional. Already reflected on W-2 Box 1.";
  if (tsp.paid_through) note += " Salary paid through the planned separation on " + *tsp.paid_through + ".";
  if (tsp.catch_up_roth_only) note += kRothCatchUpNote;
  if (tsp.capped_at_402g) note += kCapNote;
  return note;
}

// An optional sign, then inf / infinity / nan (any case) or digits with an optional
// fraction and exponent: what a decimal floating-point reader accepts.
bool is_decimal_float(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  std::size_t i = 0, digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// The first n scalar values.
std::string_view first_scalars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return s.substr(0, i);
    ++seen;
  }
  return s;
}

std::string format_summary_line(std::string_view label, __int128 total, int64_t count) {
  std::string l(first_scalars(label, kLabelWidth));
  const std::size_t width = services::transactions::count_scalar_values(l);
  if (width < kLabelWidth) l.append(kLabelWidth - width, ' ');
  std::string amount = "$" + format_cents(total);
  if (amount.size() > kAmountWidth) amount = amount.substr(amount.size() - kAmountWidth);
  else amount.insert(0, kAmountWidth - amount.size(), ' ');
  const std::string items = count == 1 ? "1 item" : std::to_string(count) + " items";
  return "  " + l + "   " + amount + "   " + items;
}

int64_t lookup(const CountMap& m, std::string_view key) {
  auto it = m.find(std::string(key));
  return it == m.end() ? 0 : it->second;
}

struct Section {
  bool printed = false;
  __int128 sum = 0;
};

}  // namespace

constexpr auto tax_export_row_fields = [](auto& x, auto& f) {
  f.required("date", x.date);
  f.required("merchant", x.merchant);
  f.required("amountCents", x.amount_cents);
  f.required("account", x.account);
  f.required("spendingCategory", x.spending_category);
  f.required("taxCategory", x.tax_category);
  f.required("taxCategoryLabel", x.tax_category_label);
  f.required("notes", x.notes);
  f.required("pending", x.pending);
};

json::Value to_json(const TaxExportRow& r) { return json::write_fields(r, tax_export_row_fields); }

json::Status from_json(json::Input in, TaxExportRow& out) {
  return json::read_fields(in, out, "TaxExportRow", tax_export_row_fields);
}

json::Value to_json(const TaxExportPayload& p) {
  return json::ObjectWriter{}
      .field("year", p.year)
      .field("rows", p.rows)
      .field("tspContributions", p.tsp_contributions)
      .field("totalsByTaxCategory", map_to_json(p.totals_by_tax_category))
      .field("countsByTaxCategory", map_to_json(p.counts_by_tax_category))
      .field("generatedAt", p.generated_at)
      .done();
}

json::Status from_json(json::Input in, TaxExportPayload& out) {
  json::ObjectReader r(in, "TaxExportPayloadInput");
  r.required("year", out.year);
  r.required("rows", out.rows);
  r.required("tspContributions", out.tsp_contributions);
  r.required("totalsByTaxCategory", out.totals_by_tax_category, read_map);
  r.required("countsByTaxCategory", out.counts_by_tax_category, read_map);
  r.required("generatedAt", out.generated_at);
  return r.finish();
}

core::Result<TaxExportPayload> build_tax_export_payload(db::Connection& conn, int64_t user_id, int32_t year,
                                                        std::string generated_at) {
  if (!is_supported_tax_year(year))
    return std::unexpected(core::Status::invalid_input(kYearOutOfRange));
  TaxExportPayload p;
  p.year = year;
  p.generated_at = std::move(generated_at);

  // Every tagged row of the year, page by page: one page would drop the year's
  // earliest rows once there are more than a page's worth.
  tx::ListTransactionsFilter filter;
  filter.start_date = first_day_of(year);
  filter.end_date = last_day_of(year);
  filter.tax_category = tx::TaxCategoryFilter::of_any();
  filter.include_excluded = true;
  filter.include_transfers = true;
  filter.limit = kExportPageRows;
  std::vector<tx::TransactionDisplay> ledger;
  for (int64_t offset = 0;; offset += kExportPageRows) {
    filter.offset = offset;
    auto page = tx::query_transaction_display(conn, user_id, filter);
    if (!page) return std::unexpected(core::Status::other(page.error().detail));
    const auto n = static_cast<int64_t>(page->size());
    std::move(page->begin(), page->end(), std::back_inserter(ledger));
    if (n < kExportPageRows) break;
  }

  std::map<std::string, std::string> account_names;
  if (auto accounts = services::accounts::list_user_accounts(conn, user_id))
    for (auto& a : *accounts) account_names.emplace(std::move(a.id), std::move(a.name));

  auto count_row = [&](const TaxExportRow& row) {
    add_saturating(p.totals_by_tax_category[row.tax_category], row.amount_cents);
    add_saturating(p.counts_by_tax_category[row.tax_category], 1);
  };
  for (auto& t : ledger) {
    if (!t.tax_category) continue;
    TaxExportRow row;
    row.date = std::move(t.date);
    row.merchant = t.merchant_name ? std::move(*t.merchant_name) : t.raw_description ? std::move(*t.raw_description) : kUnknownMerchant;
    row.amount_cents = t.amount_cents;
    auto name = account_names.find(t.account_id);
    row.account = name != account_names.end() ? name->second : t.account_id;
    row.spending_category = t.user_category ? *t.user_category : t.plaid_category.value_or("");
    row.tax_category = std::move(*t.tax_category);
    const TaxCategory* entry = find_tax_category(row.tax_category);
    row.tax_category_label = entry ? std::string(entry->label) : row.tax_category;
    row.notes = t.user_note.value_or("");
    row.pending = t.pending;
    count_row(row);
    p.rows.push_back(std::move(row));
  }

  auto tsp = tsp_contributions_for_year(conn, user_id, year);
  if (!tsp) return std::unexpected(tsp.error());
  p.tsp_contributions = *tsp;
  auto tsp_row = [&](const char* id, int64_t cents, bool roth) {
    TaxExportRow row;
    row.date = last_day_of(year);
    row.merchant = kTspMerchant;
    row.amount_cents = cents;
    row.account = kTspAccount;
    row.tax_category = id;
    row.tax_category_label = std::string(find_tax_category(id)->label);
    row.notes = tsp_note(*tsp, roth);
    count_row(row);
    p.rows.push_back(std::move(row));
  };
  if (tsp->traditional_cents >= 1) tsp_row(kTspTraditionalId, tsp->traditional_cents, false);
  if (tsp->roth_cents >= 1) tsp_row(kTspRothId, tsp->roth_cents, true);

  std::stable_sort(p.rows.begin(), p.rows.end(), [](const TaxExportRow& a, const TaxExportRow& b) { return a.date < b.date; });
  return p;
}

std::string format_cents(__int128 cents) {
  const bool negative = cents < 0;
  const unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(cents) : static_cast<unsigned __int128>(cents);
  const unsigned __int128 dollars = magnitude / 100;
  const unsigned rest = static_cast<unsigned>(magnitude % 100);
  return (negative ? "-" : "") + money::to_string(static_cast<__int128>(dollars)) + fmt::format(".{:02}", rest);
}

std::string escape_csv_cell(std::string_view cell) {
  if (cell.empty()) return {};
  std::string out;
  const char first = cell.front();
  if (first == '\t' || first == '\r' || first == '=' || first == '@') out = "'";
  else if ((first == '+' || first == '-') && !is_decimal_float(cell)) out = "'";
  out += cell;
  if (out.find_first_of(",\"\n\r") == std::string::npos) return out;
  std::string quoted = "\"";
  for (char c : out) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string render_tax_export_csv(const TaxExportPayload& payload) {
  std::string out = kCsvHeader;
  out += '\n';
  for (const auto& r : payload.rows) {
    const std::string cells[] = {escape_csv_cell(r.date),
                                 escape_csv_cell(r.merchant),
                                 escape_csv_cell(format_cents(r.amount_cents)),
                                 escape_csv_cell(r.account),
                                 escape_csv_cell(r.spending_category),
                                 escape_csv_cell(r.tax_category),
                                 escape_csv_cell(r.tax_category_label),
                                 escape_csv_cell(r.notes),
                                 r.pending ? kPendingCell : ""};
    for (std::size_t i = 0; i < std::size(cells); ++i) {
      if (i > 0) out += ',';
      out += cells[i];
    }
    out += '\n';
  }
  return out;
}

std::vector<std::string> render_tax_export_summary(const TaxExportPayload& payload) {
  const CountMap& totals = payload.totals_by_tax_category;
  const CountMap& counts = payload.counts_by_tax_category;
  std::vector<std::string> lines;
  lines.push_back(kSummaryTitle + std::to_string(payload.year));
  lines.push_back(kGenerated + std::string(core::dates::leading_ten(payload.generated_at).value_or("")) + ".");
  lines.emplace_back();
  for (const char* l : kDisclaimerLines) lines.emplace_back(l);
  lines.emplace_back();

  // The lines of one schedule; `after` may add a line below a category's own.
  auto section = [&](TaxSchedule schedule, auto&& after) {
    Section s;
    for (const auto& c : tax_category_table()) {
      if (c.schedule != schedule) continue;
      const int64_t total = lookup(totals, c.id);
      const int64_t count = lookup(counts, c.id);
      if (total == 0 && count == 0) continue;
      lines.push_back(format_summary_line(c.label, total, count));
      s.printed = true;
      s.sum += total;
      after(c, total);
    }
    return s;
  };
  const std::string rule(kRuleWidth, '=');

  lines.emplace_back(kScheduleAHeading);
  lines.push_back(rule);
  __int128 salt = 0;
  const Section a = section(TaxSchedule::a, [&](const TaxCategory& c, int64_t total) {
    if (c.id.starts_with(kSaltPrefix)) salt += total;
  });
  // Printed lines end with their total, even one of $0.00.
  if (a.printed) {
    lines.emplace_back();
    lines.push_back(kScheduleATotal + format_cents(a.sum));
    if (salt > 0) {
      // The cap is the one of the payload's year; the law changes it from year to year.
      const auto cap = salt_cap_for_year(payload.year);
      const std::string year = std::to_string(payload.year);
      if (!cap) {
        lines.push_back("  SALT subtotal: $" + format_cents(salt) + " (no cap for " + year + ")");
      } else {
        const std::string cap_text = grouped_dollars(cap->cap);
        const std::string lower = cap->phase_down_above
                                      ? "; lower above $" + grouped_dollars(*cap->phase_down_above) + " of modified AGI"
                                      : "";
        if (salt <= static_cast<__int128>(cap->cap) * 100)
          lines.push_back("  SALT subtotal: $" + format_cents(salt) + " (cap for " + year + ": $" + cap_text + lower + ")");
        else
          lines.push_back("  NOTE: SALT total ($" + format_cents(salt) + ") exceeds the $" + cap_text + " cap for " + year +
                          " — excess is not deductible.");
      }
    }
  } else {
    lines.emplace_back(kNoScheduleA);
  }

  lines.emplace_back();
  lines.emplace_back(kSchedule1Heading);
  lines.push_back(rule);
  const Section one = section(TaxSchedule::schedule_1, [&](const TaxCategory& c, int64_t total) {
    if (c.id == kStudentLoanId && total > kStudentLoanCapCents)
      lines.push_back("    NOTE: Student loan interest total ($" + format_cents(total) +
                      ") exceeds the $2,500 per-return cap.");
  });
  if (one.printed) {
    lines.emplace_back();
    lines.push_back(kSchedule1Total + format_cents(one.sum));
  } else {
    lines.emplace_back(kNoSchedule1);
  }

  lines.emplace_back();
  lines.emplace_back(kInformationalHeading);
  lines.push_back(rule);
  const Section info = section(TaxSchedule::informational, [&](const TaxCategory& c, int64_t) {
    if (c.id == kTspTraditionalId) lines.emplace_back(kTspTraditionalNote);
    if (c.id == kTspRothId) lines.emplace_back(kTspRothNote);
  });
  if (!info.printed) lines.emplace_back(kNoInformational);

  lines.emplace_back();
  lines.push_back(std::string(kRuleWidth, '-'));
  lines.emplace_back(kTaxDisclaimer);
  return lines;
}

}  // namespace tobrink::services::tax
