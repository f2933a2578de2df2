// The table categorization_rules: each user's rules with their stored condition and
// action JSON. Rules are validated when written (create, update), never when read; a
// stored JSON text that no longer decodes is a storage failure. Listing order is
// priority ascending, then creation time. Callers hold dbHandle; nothing here locks
// and no function opens a database transaction (the caller's lock keeps the
// duplicate test, the priority lookup and the insert of create_rule together).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/rules/rule_model.hpp"

namespace tobrink::services::rules {

inline constexpr int64_t kPriorityStep = 10;

// A rule store failure is invalid_rule (the joined messages), not_found (the rule id)
// or database (the cause).

// "invalid rule: …", "rule <id> not found for user", or the cause.
std::string error_text(const core::Status& e);

// One row of the rule statements, columns read by name.
core::Result<CategorizationRule> map_rule_row(const db::Row& row);

// Every rule of the user (disabled ones too); one bad row fails the whole call.
core::Result<std::vector<CategorizationRule>> list_rules(db::Connection& conn, int64_t user_id);
// The user's rule with that id, or none.
core::Result<std::optional<CategorizationRule>> get_rule(db::Connection& conn, int64_t user_id, std::string_view rule_id);

// Validates and stores a new rule, or gives the user's equal rule (same condition
// and action texts) unchanged. Without a priority the rule goes 10 after the
// user's highest (0 for the first).
core::Result<CategorizationRule> create_rule(db::Connection& conn, int64_t user_id, const CreateRuleInput& input);

// create_rule for a caller that already knows the user has no equal rule: the same
// checks and store without the lookup of an equal rule, which reads every rule of
// the user (so a batch of creations would cost the square of its size).
core::Result<CategorizationRule> create_rule_known_new(db::Connection& conn, int64_t user_id, const CreateRuleInput& input);

// Merges the input over the stored rule (condition and action replaced whole),
// validates the result and stores it. Not found when the user has no such rule.
core::Result<CategorizationRule> update_rule(db::Connection& conn, int64_t user_id, std::string_view rule_id,
                                             const UpdateRuleInput& input);

// The number of rows deleted (0 or 1). Overlays naming the rule keep its id.
core::Result<int64_t> delete_rule(db::Connection& conn, int64_t user_id, std::string_view rule_id);

}  // namespace tobrink::services::rules
