#include "app/command_table.hpp"

#include "commands/registry.hpp"

namespace tobrink::app {

using shell::ipc::CommandTable;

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
  return table;
}

}  // namespace tobrink::app
