// The narration's pure parts: the two prompts, the fallback text and the days between
// two snapshot times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/twin/ai/drift_narration.hpp"

using namespace tobrink::services::twin;

namespace {

// Percent, severity and texts are the same for every caller. Totals left at their default of zero
// make the two snapshots equal, so a row that passes only a delta shows the wording drawn from the
// finding alone.
DriftNarrationContext context(DriftKind kind, int64_t delta, int64_t days, int64_t prior = 0, int64_t current = 0) {
  DriftNarrationContext c;
  c.finding.detector = kind;
  c.finding.severity = AlertSeverity::medium;
  c.finding.headline = "Head.";
  c.finding.detail = "Detail.";
  c.finding.delta_cents = delta;
  c.finding.delta_percent = -0.042;
  c.prior_total_pv_cents = prior;
  c.current_total_pv_cents = current;
  c.days_between = days;
  return c;
}

// The whole prompt is compared byte for byte, its version line included, so any change of wording
// has to be repeated here.
TEST(DriftNarration, SystemPromptText) {
  EXPECT_EQ(build_drift_narration_system_prompt(),
            "You are an explainer, not an advisor. You explain what changed in a federal employee's Federal Financial "
            "Twin \xE2\x80\x94 a snapshot of their pension, TSP, FEHB-in-retirement, and Social Security present values. "
            "The change has been deterministically computed by an external drift detector; you explain the math behind "
            "the change.\n"
            "You write 2-3 short sentences in plain English (target: 200-300 characters; hard cap: 500).\n"
            "You never recommend an action. You never use the words: \"you should\", \"we recommend\", \"the right "
            "choice\", \"i suggest\", \"best option\", \"you must\", \"you need to\", \"ought to\".\n"
            "You contextualize the dollar/percentage delta in user-relevant terms (per pay period, per year, since the "
            "prior snapshot date) without speculating about cause beyond what the evidence supports.\n"
            "You do not invent values; you only restate or contextualize the values provided.\n"
            "Input has been redacted of identifying details.\n"
            "\n"
            "Prompt version: twin-drift-narration@1.0");
}

TEST(DriftNarration, UserMessage) {
  // The totals are one cent apart on either side of a half dollar: 12,345,650 cents is $123,456.50
  // and rounds up to $123,457, while 12,345,649 stays at $123,456. The negative day count is
  // printed as it is, whereas the fallback text drops its sentence for such a count.
  DriftNarrationContext c = context(DriftKind::fers_annuity_drop, -30'000, -3, 12'345'650, 12'345'649);
  // Quotes and line breaks must come out escaped inside the JSON block, while the UTF-8 bytes of
  // the accented letter stay as they are.
  c.finding.headline = "Caf\xC3\xA9 \"drop\"";
  c.finding.detail = "Line\nbreak";
  EXPECT_EQ(build_drift_narration_user_message(c),
            "Drift finding (deterministically computed):\n"
            "{\n"
            "  \"deltaCents\": -30000,\n"
            "  \"deltaPercent\": -0.042,\n"
            "  \"detail\": \"Line\\nbreak\",\n"
            "  \"detectorId\": \"fers_annuity_drop\",\n"
            "  \"headline\": \"Caf\xC3\xA9 \\\"drop\\\"\",\n"
            "  \"severity\": \"medium\"\n"
            "}\n"
            "\n"
            "Days since the prior snapshot: -3.\n"
            "Total Twin PV moved from $123,457 to $123,456.\n"
            "\n"
            "Narrate in 2-3 short sentences (200-300 characters target). Plain text, no markdown. No advice.");

  // Halves round away from zero, so -150 cents gives -$2 and 50 gives $1, and -49 gives $0 with no
  // minus sign left over. The last row needs care in the formatter, since the smallest int64_t has
  // no positive counterpart and cannot simply be negated.
  struct Case {
    int64_t cents;
    const char* dollars;
  } cases[] = {{-150, "-$2"}, {-149, "-$1"}, {50, "$1"}, {0, "$0"}, {-49, "$0"},
               {std::numeric_limits<int64_t>::max(), "$92,233,720,368,547,758"},
               {std::numeric_limits<int64_t>::min(), "-$92,233,720,368,547,758"}};
  for (const auto& k : cases) {
    // Only the prior total changes between rows. Searching up to the following " to" pins the end
    // of the amount, so "$1" cannot match the start of a longer figure.
    c.prior_total_pv_cents = k.cents;
    const std::string m = build_drift_narration_user_message(c);
    EXPECT_NE(m.find(std::string("moved from ") + k.dollars + " to"), std::string::npos) << k.cents << "\n" << m;
  }

  // JSON has no NaN, so the percent has to become null for the block to stay valid.
  c.finding.delta_percent = std::nan("");
  EXPECT_NE(build_drift_narration_user_message(c).find("\"deltaPercent\": null,"), std::string::npos);
  // A whole percent keeps its ".0", so the field still reads as a double.
  c.finding.delta_percent = 2.0;
  EXPECT_NE(build_drift_narration_user_message(c).find("\"deltaPercent\": 2.0,"), std::string::npos);
}

// The closing sentence appears only when the day count is above zero; at 0 or -4 the text ends
// after the detail. One day takes the singular "1 day".
TEST(DriftNarration, FallbackEndings) {
  // Rows with a nonzero delta report that delta even where the totals disagree: 2,500,005 cents
  // gives +$25,000 although the totals fell by one cent. The tsp_glide_path rows carry a zero
  // delta and report current minus prior instead, so 10,250,000 - 10,000,000 = 250,000 cents gives
  // +$2,500. A one-cent move reads "less than $1", which keeps it apart from equal totals, which
  // "did not shift".
  struct Case {
    DriftNarrationContext ctx;
    const char* text;
  } cases[] = {
      {context(DriftKind::fers_annuity_drop, -30'000, 1),
       "Head. Detail. Since the prior snapshot 1 day ago, the Twin shifted by -$300."},
      {context(DriftKind::tsp_glide_path, 0, 45, 10'000'000, 10'250'000),
       "Head. Detail. Since the prior snapshot 45 days ago, the Twin shifted by +$2,500."},
      {context(DriftKind::tsp_glide_path, 0, 2, 10'000'000, 9'999'999),
       "Head. Detail. Since the prior snapshot 2 days ago, the Twin shifted by less than $1."},
      {context(DriftKind::tsp_glide_path, 0, 2, 5, 5), "Head. Detail. Since the prior snapshot 2 days ago, the Twin did not shift."},
      {context(DriftKind::total_pv_movement, 2'500'005, 7, 0, -1),
       "Head. Detail. Since the prior snapshot 7 days ago, the Twin shifted by +$25,000."},
      {context(DriftKind::total_pv_movement, -2'500'050, 7), "Head. Detail. Since the prior snapshot 7 days ago, the Twin shifted by -$25,001."},
      // Totals at the two ends of the range: their difference is told at the end of it.
      {context(DriftKind::tsp_glide_path, 0, 3, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
       "Head. Detail. Since the prior snapshot 3 days ago, the Twin shifted by +$92,233,720,368,547,758."},
      {context(DriftKind::total_pv_movement, -2'500'000, 0), "Head. Detail."},
      {context(DriftKind::total_pv_movement, -2'500'000, -4), "Head. Detail."},
  };
  for (const auto& c : cases) EXPECT_EQ(drift_narration_fallback(c.ctx), c.text);
}

// Partial days are cut toward zero in both directions: 23:59:59.999 later is 0, and one second
// short of a day earlier is also 0, not -1. Offsets are applied first, so 19:00-05:00 on March 1
// is midnight UTC on March 2, one day before March 3. A date without a time, or text that is no
// timestamp, yields 0, the count for which the fallback leaves out its closing sentence.
TEST(DriftNarration, DaysBetween) {
  struct Case {
    const char* prior;
    const char* current;
    int64_t days;
  } cases[] = {
      {"2026-03-01T00:00:00Z", "2026-03-02T00:00:00Z", 1},
      {"2026-03-01T00:00:00Z", "2026-03-01T23:59:59.999Z", 0},
      {"2026-03-01T00:00:00Z", "2026-04-15T00:00:00.000Z", 45},
      {"2026-03-02T00:00:00Z", "2026-03-01T00:00:01Z", 0},
      {"2026-03-03T00:00:00Z", "2026-03-01T00:00:00Z", -2},
      {"2026-03-01T19:00:00-05:00", "2026-03-03T00:00:00Z", 1},
      {"2026-03-01", "2026-03-03T00:00:00Z", 0},
      {"2026-03-01T00:00:00Z", "yesterday", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(drift_days_between(c.prior, c.current), c.days) << c.prior << " " << c.current;
}

}  // namespace
