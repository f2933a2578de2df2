// The command lists of each area, concatenated by the command table in this order.
#pragma once
#include <vector>

#include "shell/ipc/command.hpp"

namespace tobrink::commands {

using ipc_commands = std::vector<shell::ipc::Command>;

ipc_commands system_commands();
ipc_commands db_commands();
ipc_commands accounts_commands();
ipc_commands accounts_import_commands();
ipc_commands transactions_commands();
ipc_commands categories_commands();
ipc_commands rules_commands();
ipc_commands categorization_commands();
ipc_commands app_config_commands();
ipc_commands backup_commands();
ipc_commands wipe_commands();
ipc_commands tsp_profile_commands();
ipc_commands tsp_limits_commands();
ipc_commands tsp_lfund_commands();
ipc_commands tsp_projection_commands();
ipc_commands retirement_commands();
ipc_commands military_commands();
ipc_commands pslf_commands();
ipc_commands planned_promotions_commands();
ipc_commands unlock_commands();
ipc_commands retirement_compute_commands();
ipc_commands retirement_inputs_commands();
ipc_commands social_security_estimates_commands();
ipc_commands password_commands();
ipc_commands fehb_areas_commands();
ipc_commands fehb_plans_commands();
ipc_commands fehb_extraction_commands();
ipc_commands settings_commands();
ipc_commands telemetry_commands();
ipc_commands notifications_commands();
ipc_commands savings_goals_commands();
ipc_commands recurring_bills_commands();
ipc_commands net_worth_commands();
ipc_commands budget_commands();
ipc_commands trends_commands();
ipc_commands milestones_commands();
ipc_commands tax_commands();
ipc_commands plaid_commands();
ipc_commands calendar_commands();
// The assistant: access mode, prompt preview, interactions log.
ipc_commands ai_commands();
// The AI analysis commands and the commands that ask a model.
ipc_commands ai_analysis_commands();
ipc_commands transactions_ai_commands();
ipc_commands forecast_commands();
ipc_commands twin_commands();

}  // namespace tobrink::commands
