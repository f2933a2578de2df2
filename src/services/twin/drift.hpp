// Drift between two twin snapshots of one user, against the user's thresholds: a
// large movement of the total present value, a drop of the projected FERS annuity, a
// TSP stock share far from the 110-minus-age rule of thumb, a retirement date inside
// the FEHB five-year-rule risk window, and a component valued by another method in the
// two (its change is told apart and left out of the total's movement). detect_twin_drift is pure and never
// fails: what it cannot read silences only the detector that needs it. The
// thresholds live in the user's user_settings row; their loaders run on the caller's
// locked connection.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/decisions/alert_severity.hpp"
#include "services/twin/records.hpp"
#include "services/twin/snapshot.hpp"

namespace tobrink::services::twin {

using decisions::AlertSeverity;

struct DriftThresholds {
  double total_pv_pct = 5.0;
  int64_t fers_annuity_drop_cents = 20000;
  double tsp_glide_path_pct = 10.0;
  int64_t fehb_five_year_rule_risk_months = 6;
  friend bool operator==(const DriftThresholds&, const DriftThresholds&) = default;
};
json::Status from_json(json::Input in, DriftThresholds& out);
json::Value to_json(const DriftThresholds& v);

core::Result<DriftThresholds> load_drift_thresholds(db::Connection& conn, int64_t user_id);
core::Result<void> save_drift_thresholds(db::Connection& conn, int64_t user_id, const DriftThresholds& t);
core::Result<bool> load_drift_alerts_enabled(db::Connection& conn, int64_t user_id);
core::Result<void> save_drift_alerts_enabled(db::Connection& conn, int64_t user_id, bool enabled);

enum class DriftKind { total_pv_movement, fers_annuity_drop, tsp_glide_path, fehb_five_year_rule_risk, methodology_change };
inline constexpr json::EnumText<DriftKind> kDriftKindTexts[] = {
    {DriftKind::total_pv_movement, "total_pv_movement"},
    {DriftKind::fers_annuity_drop, "fers_annuity_drop"},
    {DriftKind::tsp_glide_path, "tsp_glide_path"},
    {DriftKind::fehb_five_year_rule_risk, "fehb_five_year_rule_risk"},
    {DriftKind::methodology_change, "methodology_change"},
};
constexpr std::span<const json::EnumText<DriftKind>> json_enum_texts(DriftKind) { return kDriftKindTexts; }

struct DriftFinding {
  DriftKind detector = DriftKind::total_pv_movement;
  AlertSeverity severity = AlertSeverity::info;
  std::string headline;
  std::string detail;
  int64_t delta_cents = 0;
  double delta_percent = 0;  // meaning by detector: a fraction, points or months
  friend bool operator==(const DriftFinding&, const DriftFinding&) = default;
};
json::Value to_json(const DriftFinding& v);

// The resultCents of the pension trace's net-annual step, when there is one.
std::optional<int64_t> pension_net_annual_annuity(const TwinOutputs& outputs);

// Highest severity first; equal severities in detector order. The total-movement
// bound is the user's totalPvPct (default 5 %) or $25,000, and its detail names the
// percentage used. A component whose methodology version differs between the two is
// left out of both totals and, when its value moved, told as an info finding of its own.
std::vector<DriftFinding> detect_twin_drift(const TwinSnapshot& prior, const TwinSnapshot& current,
                                            const DriftThresholds& thresholds);

}  // namespace tobrink::services::twin
