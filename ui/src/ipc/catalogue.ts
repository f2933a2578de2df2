// The commands the main window's pages call, in the client's order, with how each
// wrapper turns the caller's value into the command's arguments object.
//   none          the empty object
//   flat          the caller's object is the arguments object
//   args          {args: <caller's object>}
//   args?         {args: <caller's object>}, {args: {}} when called without one
//   flat?         the caller's object, {} when called without one
// Named envelopes are the few commands whose wrapper picks fields (see client.ts).
export type Envelope =
  | "none"
  | "flat"
  | "flat?"
  | "args"
  | "args?"
  | "filter"
  | "includeArchived"
  | "includeRealized"
  | "limit"
  | "input"
  | "contributionLimits"
  | "plaidItems"
  | "plaidSync"
  | "plaidLinkToken"
  | "argsInputs"
  | "argsEstimates"
  | "argsInfo"
  | "annuitySupplement"
  | "argsOrNull"
  | "argsWhenGiven";

const N = "none", F = "flat", A = "args";

export const CATALOGUE = [
  // Version and database
  ["tobrink_version", N], ["db_open", N], ["db_status", N],
  // Accounts
  ["accounts_list", N], ["accounts_set_included", F], ["accounts_set_item_included", F], ["accounts_summary", N], ["accounts_import_csv", F], ["accounts_import_csv_check", F], ["accounts_correct_imported", F],
  // Rules
  ["rules_list", N], ["rules_create", F], ["rules_update", F], ["rules_delete", F], ["rules_preview_matches", A],
  ["rules_apply_all_retroactive", N], ["rules_recent_firings", N],
  // Transactions
  ["transactions_list", "filter"], ["transactions_splits_list", F], ["transactions_tags_list", N],
  ["transactions_tags_for_txn", F], ["transactions_set_user_overlay", F],
  ["transactions_backfill_credit_card_payment_flags", N], ["transactions_rerun_plaid_categorization", N],
  ["transactions_bulk_set_tax_category", F], ["transactions_bulk_set_user_category", F],
  ["transactions_mark_transfer_pair", F], ["transactions_suggest_cross_institution_transfers", "flat?"],
  ["transactions_ai_categorize", "args?"], ["transactions_suggest_categorizations", "args?"],
  ["transactions_apply_categorizations", A], ["transactions_splits_replace", F], ["transactions_splits_delete", F],
  ["transactions_tags_create", F], ["transactions_tags_set_for_txn", F], ["transactions_tags_delete", F],
  ["transactions_unmark_transfer_pair", F],
  // Categories
  ["categories_list", N], ["categories_create", F], ["categories_delete", F],
  // Savings goals
  ["savings_goals_list", "includeArchived"], ["savings_goals_create", F], ["savings_goals_update", F],
  ["savings_goals_archive", F], ["savings_goals_unarchive", F], ["savings_goals_snapshots_add", F],
  ["savings_goals_snapshots_list", F], ["savings_goals_snapshots_delete", F], ["savings_goals_link_transaction", F],
  ["savings_goals_compute_status", A],
  // Recurring bills
  ["recurring_bills_list", N], ["recurring_bills_create", F], ["recurring_bills_update", F],
  ["recurring_bills_delete", F], ["recurring_bills_dismiss_signature", F], ["recurring_bills_undismiss_signature", F],
  ["recurring_bills_list_dismissed", N], ["recurring_bills_classify_status", A],
  ["recurring_bills_normalize_merchant", F], ["recurring_bills_find_matches", A],
  ["recurring_bills_link_transaction", F], ["recurring_bills_unlink_transaction", F],
  ["recurring_bills_skip_for_month", F], ["recurring_bills_unskip_for_month", F],
  ["recurring_bills_skips_for_month", F], ["recurring_bills_detect_suggestions", "args?"],
  ["recurring_bills_scan_and_link_unmatched", "args?"],
  // Cash-flow forecast
  ["forecast_income_list", N], ["forecast_income_create", F], ["forecast_income_update", F],
  ["forecast_income_delete", F], ["forecast_planned_list", "includeRealized"], ["forecast_planned_create", F],
  ["forecast_planned_delete", F], ["forecast_planned_update", F], ["forecast_planned_realize", F], ["forecast_settings_get", N], ["forecast_settings_update", F],
  ["forecast_compute", F], ["forecast_variable_spending_for_window", A],
  ["forecast_detect_income_suggestions", "args?"], ["forecast_dismiss_income_signature", F],
  ["forecast_undismiss_income_signature", F], ["forecast_list_dismissed_income_signatures", N],
  ["forecast_scenario_apply", A], ["forecast_scenarios_list", N], ["forecast_scenarios_create", A],
  ["forecast_scenarios_update", A], ["forecast_scenarios_delete", A], ["forecast_scenarios_promote", A],
  ["forecast_scenarios_shutdown_template", A],
  // Dashboard
  ["dashboard_briefing_state_get", N], ["dashboard_briefing_state_touch", N], ["dashboard_briefing_state_add_dismissed", F],
  ["dashboard_briefing_state_set_dismissed", F],
  ["dashboard_briefing_state_remove_dismissed", F], ["dashboard_assemble_briefing", N],
  // TSP
  ["tsp_profile_get", N], ["tsp_profile_upsert", F], ["tsp_profile_set_hire_date", A], ["tsp_profile_salary_list", N],
  ["tsp_profile_salary_insert", F], ["tsp_profile_salary_update", F], ["tsp_profile_salary_delete", F],
  ["tsp_profile_salary_upsert_current", F], ["tsp_profile_salary_detect_gaps", N],
  ["tsp_get_contribution_limits", "contributionLimits"], ["tsp_project_scenarios", A],
  ["tsp_project_balance", A], ["tsp_lfund_allocation", A],
  // GS pay settings
  ["settings_get_gs_profile", N], ["settings_set_gs_profile", A], ["settings_list_localities", N],
  ["settings_gs_salary_lookup", A], ["gs_project_salary_schedule", A], ["gs_project_salary_periods", A],
  // Planned promotions
  ["planned_promotions_list", N], ["planned_promotions_insert", "input"], ["planned_promotions_update", F],
  ["planned_promotions_delete", F],
  // Notifications
  ["notifications_list", "filter"], ["notifications_mark_read", F], ["notifications_preferences_get", N],
  ["notifications_preferences_update", "input"],
  // Net worth
  ["net_worth_list", "limit"], ["net_worth_latest", N], ["net_worth_ensure_todays", N],
  // Setup window
  ["setup_show_window", N],
  // Bank link
  ["plaid_items_list", "plaidItems"], ["plaid_holdings_list", N], ["plaid_sync_holdings", N],
  ["plaid_sync_transactions", "plaidSync"], ["plaid_create_link_token", "plaidLinkToken"],
  ["plaid_link_token_get", A], ["plaid_exchange_public_token", A], ["plaid_item_remove", A],
  ["plaid_sync_liabilities", N], ["plaid_webhook_poll", N], ["plaid_finalize_update_mode", A],
  ["plaid_refresh_accounts", A],
  // Budgets
  ["budget_list", N], ["budget_create", A], ["budget_update", A], ["budget_delete", A], ["budget_seed_defaults", N],
  ["budget_matches_bulk", A], ["budget_sum_spent_cents", A],
  // Tax
  ["tax_list_taggable_categories", N], ["tax_categories_by_schedule", N], ["tax_salt_cap_for_year", A], ["tax_disclaimer", N],
  ["tax_export_payload", A], ["tax_export_csv", A], ["tax_export_summary_lines", A],
  // Decision calendar and health plans
  ["calendar_federal_events_for_year", A], ["calendar_list_decisions", N], ["calendar_patch_decision", A],
  ["calendar_refresh_decisions", A], ["calendar_decision_explain", A], ["calendar_fehb_premiums_2026", N],
  ["calendar_fehb_resolve_enrollment_area", A], ["calendar_fehb_list_selectable_areas", N],
  ["calendar_fehb_find_plans_by_state", A],
  // Retirement and PSLF
  ["retirement_inputs_get", N], ["retirement_inputs_save", "argsInputs"], ["household_facts_get", N], ["social_security_estimates_get", N],
  ["social_security_estimates_save", "argsEstimates"], ["retirement_compute", A],
  ["retirement_compute_high3_from_history", A], ["pslf_load_plaid_prefill", N], ["pslf_compute", A],
  ["pslf_info_get", N], ["pslf_info_save", "argsInfo"],
  ["retirement_compute_annuity_supplement", "annuitySupplement"], ["military_retirement_compute", A],
  // Trends
  ["trends_summary", A],
  // User settings
  ["settings_get_display_name", N], ["settings_set_display_name", A], ["settings_get_fehb_area_override", N],
  ["settings_set_fehb_area_override", A], ["settings_get_fehb_current_plan", N], ["settings_set_fehb_current_plan", A],
  ["settings_get_retirement_assumptions", N], ["settings_set_retirement_assumptions", A],
  ["settings_get_fers_supplement", N], ["settings_set_fers_supplement", A],
  ["settings_get_decision_alerts", N], ["settings_set_decision_alerts", A],
  // Telemetry
  ["telemetry_get_reporting_enabled", N], ["telemetry_set_reporting_enabled", A],
  ["telemetry_get_crash_upload_enabled", N], ["telemetry_set_crash_upload_enabled", A],
  // Backups and wipe
  ["backup_list_snapshots", N], ["backup_is_stale", N], ["backup_run_now", N], ["backup_restore_from", A],
  ["wipe_all_data", A],
  // AI assistant
  ["ai_resolve_auth", "argsOrNull"], ["ai_system_prompt_preview", A], ["ai_extended_context", N],
  ["ai_analyze", A], ["ai_analyze_stream", A], ["ai_interactions_list", "argsOrNull"], ["ai_chat_history_clear", N],
  // Application configuration
  ["app_config_summary", N], ["app_config_set", A],
  // Password
  ["password_set", A], ["password_change", A], ["password_remove", A],
  // Retirement twin
  ["twin_recompute", "argsWhenGiven"], ["twin_get_latest", N], ["twin_list", "argsWhenGiven"],
  ["twin_drift_detect", A], ["twin_drift_thresholds_get", N], ["twin_drift_thresholds_update", A],
  ["twin_drift_narrate", A], ["twin_scenario_run", A], ["twin_monte_carlo_tsp_run", A],
  ["twin_snapshot_delete", A], ["twin_scenarios_list", "argsWhenGiven"], ["twin_scenario_delete", A], ["twin_monte_carlo_clear_cache", N],
] as const satisfies readonly (readonly [string, Envelope])[];

export type CommandName = (typeof CATALOGUE)[number][0];
export type EnvelopeOf<N extends CommandName> = Extract<(typeof CATALOGUE)[number], readonly [N, Envelope]>[1];
