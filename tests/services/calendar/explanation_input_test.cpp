// The explanation's inputs and texts: age in completed years, the twin summary read
// from stored outputs, the user message line by line, the system prompt, and the
// write of the outcome.
#include <gtest/gtest.h>

#include "services/calendar/ai/explanation_input.hpp"
#include "services/tsp_profile/pay_test_db.hpp"

using namespace tobrink;
using namespace tobrink::services::calendar;

TEST(ExplanationInput, AgeOnDate) {
  EXPECT_EQ(age_on_date("1970-06-15", "2026-06-14"), 55);
  EXPECT_EQ(age_on_date("1970-06-15", "2026-06-15"), 56);
  EXPECT_FALSE(age_on_date("1970-06-15T00:00:00", "2026-06-15"));
  EXPECT_EQ(age_on_date("1964-02-29", "2026-01-01"), 62) << "no 29 February in 2026: counted as passed";
  EXPECT_EQ(age_on_date("1964-02-29", "2028-02-28"), 63);
}

TEST(ExplanationInput, TwinSummary) {
  bool readable = false;
  auto t = twin_summary_from_outputs("{}", readable);
  EXPECT_TRUE(readable);
  EXPECT_EQ(t.total_pv_cents, 0);
  EXPECT_TRUE(t.components.empty());
  t = twin_summary_from_outputs(
      R"({"totalPvCents":-150,"components":{"tsp":{"available":true},"pension":{"available":"true"},)"
      R"("fehbInRetirement":{"available":true}}})",
      readable);
  EXPECT_EQ(t.total_pv_cents, -150);
  EXPECT_EQ(t.components, (std::map<std::string, bool>{{"fehbInRetirement", true}, {"pension", false}, {"tsp", true}}));
  t = twin_summary_from_outputs(R"({"totalPvCents":1.5e3})", readable);
  EXPECT_EQ(t.total_pv_cents, 0);
  twin_summary_from_outputs("nope", readable);
  EXPECT_FALSE(readable);
}

TEST(ExplanationInput, UserMessage) {
  DecisionRecord d;
  d.decision_kind = DecisionKind::mra_plus10;
  d.severity = AlertSeverity::high;
  d.short_label = "MRA+10";
  d.body_text = "Say \"hi\"";
  d.anchor_date = "2026-06-01";
  d.evidence_refs = {{DecisionEvidenceKind::twin_field, "user.dob"}};
  ExplainSettings s{"1970-06-15", 60, std::nullopt};
  TwinSummary twin{-150, {{"tsp", true}, {"pension", false}, {"fehbInRetirement", true}}};
  const auto in = prepare_explanation_input(d, s, twin, "2026-06-11");
  EXPECT_EQ(build_explanation_user_message(in),
            "Decision (deterministically detected):\n"
            "{\n"
            "  \"kind\": \"mra_plus10\",\n"
            "  \"shortLabel\": \"MRA+10\",\n"
            "  \"bodyText\": \"Say \\\"hi\\\"\",\n"
            "  \"anchorDate\": \"2026-06-01\",\n"
            "  \"severity\": \"high\",\n"
            "  \"dollarImpactCents\": null,\n"
            "  \"evidenceRefs\": [\n"
            "    {\n"
            "      \"kind\": \"twin_field\",\n"
            "      \"ref\": \"user.dob\"\n"
            "    }\n"
            "  ]\n"
            "}\n"
            "\n"
            "Days until anchor date: -10.\n"
            "User context: age=55, yearsToRetirement=5, retirementSystem=unknown.\n"
            "Twin total PV: $-1.\n"
            "Twin components present: fehbInRetirement, tsp.\n"
            "\n"
            "Explain in 2-3 short sentences (200-300 characters target). Plain text, no markdown. No advice. "
            "Contextualize against the user's situation.");

  d.evidence_refs.clear();
  d.anchor_date = "soon";
  const auto bare = prepare_explanation_input(d, std::nullopt, std::nullopt, "2026-06-11");
  const std::string text = build_explanation_user_message(bare);
  EXPECT_NE(text.find("  \"evidenceRefs\": []\n}\n\nDays until anchor date: 0.\nUser context: age=unknown, "
                      "yearsToRetirement=unknown, retirementSystem=unknown.\nNo Twin snapshot available.\n\nExplain"),
            std::string::npos)
      << text;
  const auto no_components = prepare_explanation_input(d, ExplainSettings{"1970-06-15", 50, "FERS"},
                                                       TwinSummary{250000, {{"tsp", false}}}, "2026-06-11");
  EXPECT_NE(build_explanation_user_message(no_components)
                .find("age=55, yearsToRetirement=-5, retirementSystem=FERS.\nTwin total PV: $2500.\n\nExplain"),
            std::string::npos);
}

TEST(ExplanationInput, SystemPrompt) {
  const std::string_view phrases[] = {"you should", "we recommend"};
  const std::string p = build_explanation_system_prompt(phrases);
  const auto first_break = p.find('\n');
  ASSERT_NE(first_break, std::string::npos);
  EXPECT_EQ(first_break, 607u) << "605 characters, the dash three bytes";
  EXPECT_NE(p.find("\nYou never use the words: \"you should\", \"we recommend\".\n"), std::string::npos);
  EXPECT_NE(p.find("\nInput has been redacted of identifying details.\n\nPrompt version: "
                   "decision-calendar-explanation@1.0"),
            std::string::npos);
  EXPECT_EQ(p.back(), '0');
}

TEST(ExplanationInput, ReadsAndSave) {
  auto conn = tobrink::testing::pay_schema_db();
  const int64_t user = *db::get_or_create_user(conn);
  EXPECT_FALSE(*load_explain_settings(conn, user));
  EXPECT_FALSE(*load_twin_totals(conn, user));
  ASSERT_TRUE(conn.execute("INSERT INTO user_settings (user_id, planned_retirement_age, retirement_system) VALUES (?1, 62, 'FERS')",
                           {user}));
  auto s = load_explain_settings(conn, user);
  ASSERT_TRUE(s && *s);
  EXPECT_EQ((*s)->planned_retirement_age, 62);
  EXPECT_EQ((*s)->retirement_system, "FERS");
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET planned_retirement_age = 'sixty'"));
  EXPECT_FALSE(load_explain_settings(conn, user));

  ASSERT_TRUE(conn.execute(
      "INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
      "methodology_versions_json, trigger_kind, computation_duration_ms) VALUES ('t', ?1, 'x', 'h', '{}', 'bad', '{}', "
      "'manual', 1)",
      {user}));
  EXPECT_FALSE(*load_twin_totals(conn, user)) << "outputs that are not JSON: no snapshot";

  DecisionFinding f;
  f.kind = DecisionKind::open_season;
  f.anchor_date = "2026-11-09";
  auto up = upsert_decisions(conn, {{f}, "2026-11-01", "90", user, std::nullopt});
  ASSERT_TRUE(up);
  const std::string id = up->decisions[0].id;
  ASSERT_TRUE(*save_decision_explanation(conn, user, id, "Because.", {}, 10, 20));
  auto d = *load_decision(conn, user, id);
  EXPECT_EQ(d->ai_explanation_text, "Because.");
  EXPECT_EQ(d->ai_explanation_prompt_version, kExplanationPromptVersion);
  EXPECT_FALSE(d->ai_explanation_banned_hits);
  EXPECT_EQ(d->ai_explanation_token_output, 20);
  ASSERT_TRUE(*save_decision_explanation(conn, user, id, std::nullopt, {"you should"}, 1, 2));
  d = *load_decision(conn, user, id);
  EXPECT_FALSE(d->ai_explanation_text);
  EXPECT_EQ(d->ai_explanation_banned_hits, (std::vector<std::string>{"you should"}));
  EXPECT_FALSE(*save_decision_explanation(conn, user, "missing", "x", {}, 0, 0));
}
