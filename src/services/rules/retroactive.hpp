// Running rules over stored transactions: the preview of a condition against recent
// transactions (reads only), and the retroactive application of rules, which
// writes each rule's action into the overlays of the transactions it wins. A rule
// wins a transaction when no enabled rule with a strictly lower priority number
// also matches it; rules of equal priority write one after the other in list
// order; overlays the user categorised by hand ("user") are never written.
// An application makes one pass over the transactions for all the rules it runs
// and writes inside one database transaction: its writes land together, and a
// failure leaves nothing of that run written.
// Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/rules/rule_model.hpp"

namespace tobrink::services::rules {

inline constexpr int64_t kPreviewMaxRows = 5000;
inline constexpr std::size_t kPreviewMaxSamples = 10;

struct RulesPreviewMatchesArgs {
  RuleCondition condition;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<int64_t> limit;  // none: 5000; otherwise clamped to 1..5000
};

json::Status from_json(json::Input in, RulesPreviewMatchesArgs& out);

struct RulePreviewSample {
  std::string transaction_id;
  std::string date;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  int64_t amount_cents = 0;
};

struct RulePreview {
  int64_t scanned = 0;
  int64_t matched = 0;
  std::vector<RulePreviewSample> samples;  // at most 10, newest first
  bool limit_hit = false;
};

json::Value to_json(const RulePreviewSample& s);
json::Value to_json(const RulePreview& p);

// Which of the user's newest live transactions (date descending, then id) the
// condition matches; overlays and other rules play no part.
core::Result<RulePreview> preview_matches(db::Connection& conn, int64_t user_id, const RulesPreviewMatchesArgs& args);

struct RuleApplyStats {
  std::string rule_id;
  uint64_t scanned = 0;  // live transactions looked at
  uint64_t matched = 0;  // those the enabled rule's condition matched
  uint64_t applied = 0;  // overlays written
};

// A failure is not_found ("rule <id> not found"), the rule store's status, or database
// with the cause led by "rule <id>: " (the rule being applied; a failed write: the rule
// whose action it held).

// Applies the user's rule with that id to all of the user's live transactions and
// stamps it applied.
core::Result<RuleApplyStats> apply_rule_retroactively(db::Connection& conn, int64_t user_id,
                                                                      std::string_view rule_id);

// Applies every enabled rule of `rules` (the user's list_rules, in its order) in
// one pass, by priority with list order among equals, and stamps each; gives one
// RuleApplyStats per enabled rule, in the order run. The result is that of
// applying the rules one after the other with apply_rule_retroactively.
core::Result<std::vector<RuleApplyStats>> apply_rules_retroactively(
    db::Connection& conn, int64_t user_id, const std::vector<CategorizationRule>& rules);

// Sets the rule's last_applied_at to now.
core::Result<void> stamp_rule_applied(db::Connection& conn, std::string_view rule_id);

// The note after a rule adds `note` to `existing`: the note alone when there was
// none, unchanged when the note already stands as a line of it, else appended on a
// new line.
std::string note_with_rule_note(const std::optional<std::string>& existing, const std::string& note);

}  // namespace tobrink::services::rules
