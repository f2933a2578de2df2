// What the migrated schema itself enforces: state triggers, checks, unique keys,
// cascades and defaults.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/migrations_test_support.hpp"

using namespace tobrink;
using namespace tobrink::testing;

namespace {

constexpr const char* kPasswordMessage =
    "users.password is vestigial and must be empty (see migrations/v44_users_password_lock)";
constexpr const char* kItemStatusMessage = "plaid_items.status must be one of: active, pending_reauth, disconnected";
constexpr const char* kNotificationStateMessage =
    "notifications.state must be one of: queued, delivered, dismissed, acted_on, suppressed";

struct WriteCase {
  const char* sql;
  std::optional<std::string> error;  // the database's message; none: the write succeeds
};

// Each case runs against the same database; a refused write must leave it unchanged.
void run_cases(db::Connection& conn, std::span<const WriteCase> cases) {
  for (const auto& c : cases) {
    auto r = conn.execute(c.sql);
    if (!c.error) {
      EXPECT_TRUE(r) << c.sql << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.sql;
      EXPECT_EQ(r.error().message, *c.error) << c.sql;
    }
  }
}

TEST(SchemaTriggers, UsersPasswordMustStayEmpty) {
  auto conn = memory_db_at(59);
  const WriteCase cases[] = {
      {"INSERT INTO users (id, email, password) VALUES (1, 'a@x', '')", std::nullopt},
      {"INSERT INTO users (id, email, password) VALUES (2, 'b@x', 'hunter2')", kPasswordMessage},
      // The column is NOT NULL: the trigger lets NULL through, the constraint refuses it.
      {"INSERT INTO users (id, email, password) VALUES (3, 'c@x', NULL)", "NOT NULL constraint failed: users.password"},
      {"UPDATE users SET password = 'hunter2' WHERE id = 1", kPasswordMessage},
      {"UPDATE users SET password = '' WHERE id = 1", std::nullopt},
      {"UPDATE users SET email = 'new@x' WHERE id = 1", std::nullopt},
  };
  run_cases(conn, cases);
  EXPECT_EQ(text_of(conn, "SELECT group_concat(email || ':' || password) FROM users"), "new@x:");
}

TEST(SchemaTriggers, PlaidItemStatusIsAClosedSet) {
  auto conn = memory_db_at(59);
  insert_user(conn);
  const WriteCase cases[] = {
      {"INSERT INTO plaid_items (id, user_id, item_id, access_token) VALUES (1, 1, 'i1', 't')", std::nullopt},
      {"INSERT INTO plaid_items (id, user_id, item_id, access_token, status) VALUES (2, 1, 'i2', 't', 'revoked')",
       kItemStatusMessage},
      {"UPDATE plaid_items SET status = 'revoked' WHERE id = 1", kItemStatusMessage},
      {"UPDATE plaid_items SET status = 'pending_reauth' WHERE id = 1", std::nullopt},
      {"UPDATE plaid_items SET institution = 'Bank' WHERE id = 1", std::nullopt},
  };
  run_cases(conn, cases);
  EXPECT_EQ(text_of(conn, "SELECT group_concat(status) FROM plaid_items"), "pending_reauth");
}

TEST(SchemaTriggers, NotificationStateIsAClosedSet) {
  auto conn = memory_db_at(59);
  insert_user(conn);
  const WriteCase cases[] = {
      {"INSERT INTO notifications (id, user_id, kind, severity, title, body) VALUES ('n1', 1, 'k', 'info', 'T', 'B')",
       std::nullopt},
      {"INSERT INTO notifications (id, user_id, kind, severity, title, body, state) "
       "VALUES ('n2', 1, 'k', 'info', 'T', 'B', 'read')",
       kNotificationStateMessage},
      {"UPDATE notifications SET state = 'read' WHERE id = 'n1'", kNotificationStateMessage},
      {"UPDATE notifications SET title = 'New' WHERE id = 'n1'", std::nullopt},
      {"UPDATE notifications SET state = 'suppressed' WHERE id = 'n1'", std::nullopt},
  };
  run_cases(conn, cases);
  EXPECT_EQ(text_of(conn, "SELECT group_concat(state || ':' || title) FROM notifications"), "suppressed:New");
}

TEST(SchemaConstraints, ChecksAndUniqueKeys) {
  auto conn = memory_db_at(59);
  insert_user(conn);
  exec(conn, "INSERT INTO system_pdf_blobs (id, scope, scope_key, content_sha256, byte_size, encrypted_bytes, "
             "original_filename, source_url, fetched_at) VALUES ('blob', 'fehb_brochure', 'k', 'h', 1, x'00', 'f', 'u', 't')");
  const WriteCase cases[] = {
      {"INSERT INTO fegli_elections (user_id) VALUES (1)", std::nullopt},
      {"UPDATE fegli_elections SET option_b_multiples = 0", "CHECK constraint failed: option_b_multiples BETWEEN 1 AND 5"},
      {"UPDATE fegli_elections SET option_c_multiples = 6", "CHECK constraint failed: option_c_multiples BETWEEN 1 AND 5"},
      {"UPDATE fegli_elections SET eligible_child_count = -1", "CHECK constraint failed: eligible_child_count >= 0"},
      {"INSERT INTO plaid_webhook_state (id) VALUES (2)", "CHECK constraint failed: id = 1"},
      {"INSERT INTO decisions (id, user_id, decision_kind, decision_version, anchor_date, surfacing_date, "
       "expiration_date, severity, short_label, body_text, evidence_refs) "
       "VALUES ('d1', 1, 'fehb_open_season', 'v1', '2024-11-11', '2024-10-01', '2024-12-09', 'info', 'L', 'B', '[]')",
       std::nullopt},
      {"INSERT INTO decisions (id, user_id, decision_kind, decision_version, anchor_date, surfacing_date, "
       "expiration_date, severity, short_label, body_text, evidence_refs) "
       "VALUES ('d2', 1, 'fehb_open_season', 'v2', '2024-11-11', '2024-10-01', '2024-12-09', 'info', 'L', 'B', '[]')",
       "UNIQUE constraint failed: decisions.user_id, decisions.decision_kind, decisions.anchor_date"},
      {"INSERT INTO brochure_extractions (id, plan_code, plan_name, enrollment_area_code, year, source_blob_id, "
       "extraction_status, extraction_confidence, prompt_version, model, token_input, token_output, benefits_json, "
       "extracted_at) VALUES ('e1', 'P1', 'Plan', 'VA', 2025, 'blob', 'success', 0.9, 'v', 'm', 1, 1, '{}', 't')",
       std::nullopt},
      {"INSERT INTO brochure_extractions (id, plan_code, plan_name, enrollment_area_code, year, source_blob_id, "
       "extraction_status, extraction_confidence, prompt_version, model, token_input, token_output, benefits_json, "
       "extracted_at) VALUES ('e2', 'P1', 'Plan', 'VA', 2025, 'blob', 'partial', 0.5, 'v', 'm', 1, 1, '{}', 't')",
       "UNIQUE constraint failed: brochure_extractions.plan_code, brochure_extractions.year, "
       "brochure_extractions.extraction_attempt_number"},
      {"DELETE FROM system_pdf_blobs WHERE id = 'blob'", "FOREIGN KEY constraint failed"},
  };
  run_cases(conn, cases);
  EXPECT_EQ(text_of(conn, "SELECT basic_enrolled || option_a_enrolled || option_b_enrolled || option_b_multiples || "
                          "option_c_enrolled || option_c_multiples || eligible_child_count FROM fegli_elections"),
            "1001010");
}

TEST(SchemaDefaults, RowsInsertedWithOnlyTheirKeys) {
  auto conn = memory_db_at(59);
  insert_user(conn);
  exec(conn, "INSERT INTO user_settings (user_id) VALUES (1)");
  exec(conn, "INSERT INTO budget_categories (user_id, name) VALUES (1, 'Food')");
  exec(conn, "INSERT INTO forecast_user_settings (user_id, updated_at) VALUES (1, 'x')");
  exec(conn, "INSERT INTO plaid_items (user_id, item_id, access_token) VALUES (1, 'i1', 't')");
  struct Default {
    const char* sql;
    const char* want;
  };
  const Default defaults[] = {
      {"SELECT tsp_pay_periods_per_year FROM user_settings", "26"},
      {"SELECT life_expectancy_age FROM user_settings", "87"},
      {"SELECT discount_rate_real_annual FROM user_settings", "0.03"},
      {"SELECT notification_quiet_hours_start FROM user_settings", "22:00"},
      {"SELECT notification_quiet_hours_end FROM user_settings", "08:00"},
      {"SELECT decision_calendar_default_cadence FROM user_settings", "90,30,7,1"},
      {"SELECT fers_category FROM user_settings", "regular"},
      {"SELECT fegli_basic_enrolled FROM user_settings", "1"},
      {"SELECT drift_fers_annuity_drop_cents_threshold FROM user_settings", "20000"},
      {"SELECT color FROM budget_categories", "#16a34a"},
      {"SELECT limit_amt FROM budget_categories", "0.0"},
      {"SELECT horizon_months || '/' || factor_in_goals || '/' || cola_percent FROM forecast_user_settings", "12/0/2.5"},
      {"SELECT status FROM plaid_items", "active"},
  };
  for (const auto& d : defaults) EXPECT_EQ(text_of(conn, fmt::format("SELECT CAST(({}) AS TEXT)", d.sql)), d.want) << d.sql;
  // Timestamps from the database clock: "YYYY-MM-DD HH:MM:SS".
  auto updated = text_of(conn, "SELECT updated_at FROM user_settings");
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->size(), 19u);
  EXPECT_EQ((*updated)[10], ' ');
}

TEST(SchemaCascades, DeletingTheUserRemovesTheUsersData) {
  auto conn = memory_db_at(59);
  insert_user(conn);
  exec(conn, "INSERT INTO user_settings (user_id) VALUES (1)");
  exec(conn, "INSERT INTO plaid_items (id, user_id, item_id, access_token) VALUES (1, 1, 'i1', 't')");
  exec(conn, "INSERT INTO plaid_sync_cursors (item_id) VALUES ('i1')");
  exec(conn, "INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('a1', 1, 1, 'n', 'depository')");
  exec(conn, "INSERT INTO account_liabilities (account_id, type, details_json, last_synced_at) VALUES ('a1', 'credit', '{}', 't')");
  exec(conn, "INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, first_seen_at, last_synced_at) "
             "VALUES ('t1', 1, 'a1', 5, '2024-01-01', 't', 't')");
  exec(conn, "INSERT INTO transaction_overlays (transaction_id, updated_at) VALUES ('t1', 't')");
  exec(conn, "INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
             "methodology_versions_json, trigger_kind, computation_duration_ms) VALUES ('s1', 1, 't', 'h', '{}', '{}', '{}', 'manual', 1)");
  exec(conn, "INSERT INTO twin_scenario_runs (id, user_id, baseline_snapshot_id, input_overrides_json, "
             "baseline_outputs_json, scenario_outputs_json, delta_json, run_at) VALUES ('r1', 1, 's1', '{}', '{}', '{}', '{}', 't')");
  exec(conn, "INSERT INTO decisions (id, user_id, decision_kind, decision_version, anchor_date, surfacing_date, "
             "expiration_date, severity, short_label, body_text, evidence_refs, twin_snapshot_id) "
             "VALUES ('d1', 1, 'k', 'v', 'a', 's', 'e', 'info', 'L', 'B', '[]', 's1')");
  exec(conn, "INSERT INTO security_events (user_id, occurred_at, event_type) VALUES (1, 't', 'unlock_success')");

  // A snapshot's runs go with it; its decisions stay and lose the link.
  exec(conn, "DELETE FROM twin_snapshots WHERE id = 's1'");
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM twin_scenario_runs"), 0);
  EXPECT_EQ(text_of(conn, "SELECT twin_snapshot_id FROM decisions WHERE id = 'd1'"), std::nullopt);

  exec(conn, "DELETE FROM users WHERE id = 1");
  auto tables = conn.query_all("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                               "AND name NOT IN ('schema_version', 'app_config', 'plaid_webhook_state')",
                               {}, [](const db::Row& row) { return row.get_text(0); });
  ASSERT_TRUE(tables);
  for (const auto& t : *tables) EXPECT_EQ(count_of(conn, fmt::format("SELECT count(*) FROM {}", t)), 0) << t;
}

}  // namespace
