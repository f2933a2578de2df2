/*
 * Joins the command lists of the separate areas into one table and marks the commands that only
 * read. run_app hands the finished table to the invoke handler, which dispatches calls through it,
 * and asks its is_read_only whether a call may run beside others. A new command therefore needs
 * its area's list and, if it only reads, its name in kReadOnlyCommands as well. Leaving a reading
 * command out of that array merely withholds the mark, whereas listing one that writes would let
 * it run among the readers.
 */
#include "app/command_table.hpp"

#include <string_view>

#include "commands/registry.hpp"

namespace tobrink::app {

using shell::ipc::CommandTable;

namespace {

// The commands that only read the database (the pages' lists and gets). They run
// beside other calls on dbHandle's reader, so that an import or another long write
// never holds them up; each reads in one statement or from one snapshot of a
// read transaction, so it sees whole commits only.
constexpr std::string_view kReadOnlyCommands[] = {
    "accounts_list", "accounts_get", "accounts_summary", "rules_list", "rules_get", "transactions_list",
    "transactions_count", "transactions_ytd_tax_totals", "transactions_splits_list", "transactions_tags_list",
    "transactions_tags_for_txn", "savings_goals_list", "savings_goals_get", "savings_goals_snapshots_list",
    "recurring_bills_list", "recurring_bills_get", "recurring_bills_list_dismissed",
    "recurring_bills_skips_for_month", "forecast_income_list", "forecast_income_get", "forecast_planned_list",
    "forecast_planned_get", "forecast_settings_get", "forecast_scenarios_list", "forecast_scenarios_get",
    "forecast_list_dismissed_income_signatures", "tsp_profile_get", "tsp_profile_salary_list",
    "planned_promotions_list", "notifications_list", "notifications_preferences_get", "net_worth_list",
    "net_worth_latest", "plaid_items_list", "plaid_holdings_list", "plaid_liabilities_list", "pslf_info_get",
    "retirement_inputs_get", "household_facts_get", "social_security_estimates_get", "twin_get_latest",
    "twin_list", "twin_get", "twin_drift_thresholds_get", "twin_scenarios_list", "budget_list", "budget_get",
    "categories_list", "categories_list_merged", "calendar_list_decisions", "calendar_list_decisions_by_state",
    "calendar_get_decision", "settings_get_display_name", "settings_get_fehb_area_override",
    "settings_get_fehb_current_plan", "settings_get_retirement_assumptions", "settings_get_fers_supplement",
    "settings_get_decision_alerts", "settings_get_gs_profile", "dashboard_briefing_state_get", "trends_summary",
};

}  // namespace

// run_app calls this through std::async on a thread of lowered priority, while start-up goes on
// elsewhere, so nothing here may count on a later start-up step being done. An exception thrown
// here is kept in the future and comes out again at table.get(), which run_app calls before the
// event loop.
CommandTable build_command_table() {
  CommandTable table;
  table.add_all(commands::system_commands());
  table.add_all(commands::db_commands());
  table.add_all(commands::accounts_commands());
  table.add_all(commands::accounts_import_commands());
  table.add_all(commands::transactions_commands());
  table.add_all(commands::categories_commands());
  table.add_all(commands::rules_commands());
  table.add_all(commands::categorization_commands());
  table.add_all(commands::app_config_commands());
  table.add_all(commands::backup_commands());
  table.add_all(commands::wipe_commands());
  table.add_all(commands::tsp_profile_commands());
  table.add_all(commands::tsp_limits_commands());
  table.add_all(commands::tsp_lfund_commands());
  table.add_all(commands::tsp_projection_commands());
  table.add_all(commands::retirement_commands());
  table.add_all(commands::military_commands());
  table.add_all(commands::pslf_commands());
  table.add_all(commands::planned_promotions_commands());
  table.add_all(commands::unlock_commands());
  table.add_all(commands::retirement_compute_commands());
  table.add_all(commands::retirement_inputs_commands());
  table.add_all(commands::social_security_estimates_commands());
  table.add_all(commands::password_commands());
  table.add_all(commands::fehb_areas_commands());
  table.add_all(commands::fehb_plans_commands());
  table.add_all(commands::fehb_extraction_commands());
  table.add_all(commands::settings_commands());
  table.add_all(commands::telemetry_commands());
  table.add_all(commands::notifications_commands());
  table.add_all(commands::savings_goals_commands());
  table.add_all(commands::recurring_bills_commands());
  table.add_all(commands::net_worth_commands());
  table.add_all(commands::budget_commands());
  table.add_all(commands::trends_commands());
  table.add_all(commands::milestones_commands());
  table.add_all(commands::tax_commands());
  table.add_all(commands::plaid_commands());
  table.add_all(commands::calendar_commands());
  table.add_all(commands::ai_commands());
  // The AI analysis commands and the commands that ask a model.
  table.add_all(commands::ai_analysis_commands());
  table.add_all(commands::transactions_ai_commands());
  table.add_all(commands::forecast_commands());
  table.add_all(commands::twin_commands());
  table.add_all(commands::dashboard_commands());
  // Marking comes after the last add_all, when the commands of all areas are in the table, so the
  // array can name commands from any of them. The names are plain strings that the compiler cannot
  // check: renaming a command means changing its entry in the array too.
  table.mark_read_only(kReadOnlyCommands);
  // The result ends up in a shared_future, whose get() gives only const access. The table is thus
  // complete before the first call is dispatched and is not extended afterwards.
  return table;
}

}  // namespace tobrink::app
