/*
 * Runs rules over transactions that are already stored, as a preview or for real. preview_matches
 * tests one condition on the newest rows and writes nothing. The two apply functions build a
 * RulePass, which knows which rules match the current row and which are pre-empted, and give it to
 * run_pass, which loads the overlays, scans the rows and writes the merged overlays in one
 * database transaction. RulePass keeps pointers into the caller's rule list, so that list must
 * outlive the pass and stay unmoved.
 */
#include "services/rules/retroactive.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "db/bulk_write.hpp"
#include "db/row_read.hpp"
#include "services/rules/matching.hpp"
#include "services/rules/rule_store.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlays.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::rules {

namespace {

constexpr const char* kStampSql = "UPDATE categorization_rules SET last_applied_at = ?1 WHERE id = ?2";

using transactions::kCategorizedByUser;
constexpr const char* kCategorizedByRule = "rule";
constexpr const char* kRulePrefix = "rule ";
constexpr const char* kNotFoundSuffix = " not found";

using Overlay = transactions::StoredOverlay;

// Fills RuleTxnRow by position, so the order must follow its declaration; several neighbours share
// a type, and a swapped pair would still compile. The texts are moved out, leaving r spent.
RuleTxnRow rule_row(transactions::LiveRow&& r) {
  return RuleTxnRow{std::move(r.id),           std::move(r.merchant_name),     std::move(r.raw_description),
                    r.amount_cents,            std::move(r.plaid_category),    std::move(r.plaid_subcategory),
                    std::move(r.account_id),   std::move(r.date)};
}

bool is_blank(const std::string& s) { return transactions::trim_white_space(s).empty(); }

// Whether the action writes anything that makes the row the rule's.
bool action_claims_row(const RuleAction& a) {
  return a.set_user_category || a.set_tax_category || (a.add_note && !is_blank(*a.add_note)) ||
         a.mark_excluded.value_or(false);
}

// Starts from a copy, so whatever the rule does not set survives. `existing` may be the stored
// overlay or what an earlier rule of the same pass made of it.
Overlay merged_overlay(const Overlay& existing, const CategorizationRule& rule) {
  const RuleAction& a = rule.action;
  Overlay out = existing;
  if (a.set_user_category) out.user_category = a.set_user_category;
  if (a.set_tax_category) out.tax_category = a.set_tax_category;
  if (a.add_note && !is_blank(*a.add_note)) out.user_note = note_with_rule_note(existing.user_note, *a.add_note);
  // Only true acts: a rule can exclude a row, but mark_excluded set to false does not bring one
  // back.
  if (a.mark_excluded.value_or(false)) out.excluded = 1;
  // An action that writes nothing leaves the previous author in place, so a row is not credited to
  // a rule that did not change it.
  if (action_claims_row(a)) {
    out.categorized_by = kCategorizedByRule;
    out.categorized_by_rule_id = rule.id;
  }
  return out;
}

}  // namespace

constexpr auto rules_preview_matches_args_fields = [](auto& x, auto& f) {
  f.required("condition", x.condition);
  f.optional("startDate", x.start_date);
  f.optional("endDate", x.end_date);
  f.optional("limit", x.limit);
};

json::Status from_json(json::Input in, RulesPreviewMatchesArgs& out) {
  return json::read_fields(in, out, "RulesPreviewMatchesArgs", rules_preview_matches_args_fields);
}

constexpr auto rule_preview_sample_fields = [](auto& x, auto& f) {
  f.required("transactionId", x.transaction_id);
  f.required("date", x.date);
  f.optional("merchantName", x.merchant_name);
  f.optional("rawDescription", x.raw_description);
  f.required("amountCents", x.amount_cents);
};

json::Value to_json(const RulePreviewSample& s) { return json::write_fields(s, rule_preview_sample_fields); }

constexpr auto rule_preview_fields = [](auto& x, auto& f) {
  f.required("scanned", x.scanned);
  f.required("matched", x.matched);
  f.required("samples", x.samples);
  f.required("limitHit", x.limit_hit);
};

json::Value to_json(const RulePreview& p) { return json::write_fields(p, rule_preview_fields); }

core::Result<RulePreview> preview_matches(db::Connection& conn, int64_t user_id, const RulesPreviewMatchesArgs& args) {
  // A limit of 0 or below becomes 1, one above the maximum becomes the maximum, and a missing one
  // is the maximum.
  const int64_t limit = args.limit ? std::clamp<int64_t>(*args.limit, 1, kPreviewMaxRows) : kPreviewMaxRows;
  auto rows = transactions::LiveRows::newest(conn, user_id, args.start_date, args.end_date, limit);
  if (!rows) return std::unexpected(rows.error());
  RulePreview out;
  // Shared by all rows of the scan, so a regex in the condition need not be compiled again for
  // each row.
  RegexCache cache;
  while (true) {
    auto next = rows->next();
    // The outer result carries a read error, the inner optional the end of the rows.
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const RuleTxnRow row = rule_row(std::move(**next));
    ++out.scanned;
    if (!condition_matches(args.condition, row, &cache)) continue;
    ++out.matched;
    // Only the samples are capped; matched goes on counting through the whole scan.
    if (out.samples.size() < kPreviewMaxSamples)
      out.samples.push_back({row.id, row.date, row.merchant_name, row.raw_description, row.amount_cents});
  }
  // Also true when the range holds exactly `limit` rows, so it means that there may be more, not
  // that there are.
  out.limit_hit = out.scanned == limit;
  return out;
}

// Adds the note as a line of its own unless it is already there, so running a rule again does not
// pile up copies.
std::string note_with_rule_note(const std::optional<std::string>& existing, const std::string& note) {
  if (!existing || existing->empty()) return note;
  const std::string& e = *existing;
  const std::string line = "\n" + note;
  // Compares whole lines: the note as the entire text, the first line, the last or one in between.
  // With "Rent\nGym" the note "Gym" is present, while "Gy" is not and gives "Rent\nGym\nGy".
  const bool present = e == note || e.starts_with(note + "\n") || e.ends_with(line) || e.find(line + "\n") != std::string::npos;
  return present ? e : e + line;
}

// Opens no transaction of its own; called from run_pass, the stamp is committed together with the
// overlays.
core::Result<void> stamp_rule_applied(db::Connection& conn, std::string_view rule_id) {
  auto r = conn.execute(kStampSql, {core::now_rfc3339_millis(), rule_id});
  if (!r) return std::unexpected(r.error());
  return {};
}

namespace {

// The rules a pass runs (in order) and what it knows of each row.
class RulePass {
 public:
  // Runners are looked up among the enabled rules by address, not by id, so they must point to
  // elements of `rules`; a pointer to a copy would find no slot. A disabled runner gets kNoSlot
  // and matches no row.
  RulePass(const std::vector<CategorizationRule>& rules, std::vector<const CategorizationRule*> runners)
      : runners_(std::move(runners)) {
    for (const auto& r : rules)
      if (r.enabled) enabled_.push_back(&r);
    matched_.resize(enabled_.size());
    for (const auto* r : runners_) {
      auto it = std::find(enabled_.begin(), enabled_.end(), r);
      runner_slot_.push_back(it == enabled_.end() ? kNoSlot : static_cast<std::size_t>(it - enabled_.begin()));
    }
  }

  const std::vector<const CategorizationRule*>& runners() const { return runners_; }

  // Must come before runner_matches and pre_empted for each row, since it clears the answers kept
  // from the last one. Only the address is stored, so the row has to live until the next call.
  void start_row(const RuleTxnRow& row) {
    row_ = &row;
    std::fill(matched_.begin(), matched_.end(), kUnknown);
  }

  // Whether the i-th runner is enabled and matches the row.
  bool runner_matches(std::size_t i) { return runner_slot_[i] != kNoSlot && matches_enabled(runner_slot_[i]); }

  // Whether an enabled rule with a strictly lower priority number matches the row.
  bool pre_empted(const CategorizationRule& rule) {
    // Equal priorities do not block each other. If rules of priority 10, 10 and 20 all match, both
    // tens write and the twenty is pre-empted. Testing the priority first avoids evaluating
    // conditions that could not matter.
    for (std::size_t i = 0; i < enabled_.size(); ++i)
      if (enabled_[i]->priority < rule.priority && matches_enabled(i)) return true;
    return false;
  }

 private:
  static constexpr signed char kUnknown = -1;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  bool matches_enabled(std::size_t i) {
    // Evaluates a condition at most once per row, although a rule may be asked about both as a
    // runner and as a possible pre-empter of several others.
    if (matched_[i] == kUnknown) matched_[i] = condition_matches(enabled_[i]->condition, *row_, &cache_) ? 1 : 0;
    return matched_[i] == 1;
  }

  std::vector<const CategorizationRule*> runners_;
  std::vector<const CategorizationRule*> enabled_;
  std::vector<std::size_t> runner_slot_;  // each runner's place among the enabled rules
  std::vector<signed char> matched_;      // per enabled rule, for the current row
  const RuleTxnRow* row_ = nullptr;
  RegexCache cache_;
};

core::Result<std::vector<RuleApplyStats>> run_pass(db::Connection& conn, int64_t user_id, RulePass& pass) {
  // Names the rule in errors that belong to no particular one, such as a failed scan; empty when
  // there are no runners.
  const std::string first_rule = pass.runners().empty() ? std::string() : pass.runners().front()->id;
  auto fail = [&](const core::Status& e, const std::string& rule_id) {
    return std::unexpected(core::Status::database("rule " + rule_id + ": " + e.detail));
  };

  // All overlays are loaded up front into a map by transaction id, so the scan needs no query per
  // row.
  auto overlay_rows = transactions::list_live_overlays(conn, user_id);
  if (!overlay_rows) return fail(overlay_rows.error(), first_rule);
  std::unordered_map<std::string, Overlay> overlays;
  overlays.reserve(overlay_rows->size());
  for (auto& [id, o] : *overlay_rows) overlays.emplace(std::move(id), std::move(o));
  overlay_rows->clear();

  // One transaction for the whole pass: a statement per written row, one commit,
  // under a cache that holds the overlays it rewrites (put back after the commit).
  db::BulkWriteCache cache(conn, db::BulkWriteCache::bytes_for_rows(overlays.size()));
  // Declared after the cache and therefore destroyed before it, so the transaction has ended by
  // the time the cache goes, on early returns too. Those returns all skip the commit.
  auto tx = conn.transaction();
  if (!tx) return fail(tx.error(), first_rule);
  auto upsert = transactions::prepare_rule_overlay_upsert(conn);
  if (!upsert) return fail(upsert.error(), first_rule);
  auto scan = transactions::LiveRows::all(conn, user_id);
  if (!scan) return fail(scan.error(), first_rule);

  // Taken once, so all overlays written by the pass carry the same time.
  const std::string now = core::now_rfc3339_millis();
  std::vector<RuleApplyStats> stats;
  // Entry i belongs to runner i; the loops below and the order of the returned list depend on
  // that.
  for (const auto* r : pass.runners()) stats.push_back({r->id});
  const Overlay none;
  while (true) {
    auto next = scan->next();
    if (!next) return fail(next.error(), first_rule);
    if (!*next) break;
    const RuleTxnRow row = rule_row(std::move(**next));
    pass.start_row(row);
    auto found = overlays.find(row.id);
    const Overlay& stored = found == overlays.end() ? none : found->second;
    // Read from the stored overlay, before a rule touches the row. The user's own rows still count
    // as scanned and matched, but are never applied.
    const bool users_own = stored.categorized_by == kCategorizedByUser;
    std::optional<Overlay> written;  // the overlay as the rules so far leave it
    const CategorizationRule* last_writer = nullptr;
    for (std::size_t i = 0; i < pass.runners().size(); ++i) {
      const CategorizationRule& rule = *pass.runners()[i];
      ++stats[i].scanned;
      if (!pass.runner_matches(i)) continue;
      ++stats[i].matched;
      if (pass.pre_empted(rule) || users_own) continue;
      // Builds on the result of the earlier rule, so rules of equal priority add up: if one sets a
      // category and the next adds a note, the row gets both. Where both set the same field, the
      // later one stands.
      written = merged_overlay(written ? *written : stored, rule);
      last_writer = &rule;
      ++stats[i].applied;
    }
    if (!written) continue;
    const Overlay& o = *written;
    // One write per row, however many rules contributed; a failure is reported under the last of
    // them.
    auto w = transactions::upsert_overlay(*upsert, row.id, o, now);
    if (!w) return fail(w.error(), last_writer->id);
  }
  // Within the transaction only the last stamp of a rule is ever seen, so each rule
  // is stamped once, after its last write. A rule that claimed no row keeps its old
  // stamp, so "last fired" never stands beside no firing.
  for (std::size_t i = 0; i < pass.runners().size(); ++i) {
    const CategorizationRule& rule = *pass.runners()[i];
    // Both tests are needed: applied also counts a rule whose action writes nothing, and such a
    // rule must not be stamped.
    if (stats[i].applied == 0 || !action_claims_row(rule.action)) continue;
    if (auto st = stamp_rule_applied(conn, rule.id); !st) return fail(st.error(), rule.id);
  }
  // Nothing in the pass is kept unless this succeeds, so the counts are returned only after it.
  if (auto c = tx->commit(); !c) return fail(c.error(), first_rule);
  return stats;
}

}  // namespace

core::Result<RuleApplyStats> apply_rule_retroactively(db::Connection& conn, int64_t user_id, std::string_view rule_id) {
  auto rules = list_rules(conn, user_id);
  if (!rules) return std::unexpected(std::move(rules.error()));
  auto it = std::find_if(rules->begin(), rules->end(), [&](const CategorizationRule& r) { return r.id == rule_id; });
  if (it == rules->end())
    return std::unexpected(core::Status::not_found(kRulePrefix + std::string(rule_id) + kNotFoundSuffix));
  // The whole list goes in, though only one rule runs, because the others can still pre-empt it: a
  // rule of priority 20 applied alone skips a row that an enabled rule of priority 10 matches. A
  // disabled rule scans the rows and matches none.
  RulePass pass(*rules, {&*it});
  auto stats = run_pass(conn, user_id, pass);
  if (!stats) return std::unexpected(stats.error());
  // One runner gives exactly one entry, so front() exists.
  return std::move(stats->front());
}

core::Result<std::vector<RuleApplyStats>> apply_rules_retroactively(
    db::Connection& conn, int64_t user_id, const std::vector<CategorizationRule>& rules) {
  std::vector<const CategorizationRule*> runners;
  for (const auto& r : rules)
    if (r.enabled) runners.push_back(&r);
  // Stable, so rules of equal priority keep the caller's order. That order decides the outcome
  // when they set the same field, because the later one wins.
  std::stable_sort(runners.begin(), runners.end(),
                   [](const CategorizationRule* a, const CategorizationRule* b) { return a->priority < b->priority; });
  RulePass pass(rules, std::move(runners));
  return run_pass(conn, user_id, pass);
}

}  // namespace tobrink::services::rules
