ALTER TABLE user_settings ADD COLUMN drift_tsp_glide_path_pct_threshold REAL DEFAULT 10.0;
ALTER TABLE user_settings ADD COLUMN drift_fers_annuity_drop_cents_threshold INTEGER DEFAULT 20000;
ALTER TABLE user_settings ADD COLUMN drift_total_pv_pct_threshold REAL DEFAULT 5.0;
ALTER TABLE user_settings ADD COLUMN drift_scd_retirement_movement_days_threshold INTEGER DEFAULT 30;
ALTER TABLE user_settings ADD COLUMN drift_fehb_five_year_rule_risk_months INTEGER DEFAULT 6;
ALTER TABLE user_settings ADD COLUMN drift_alerts_enabled INTEGER DEFAULT 1;

ALTER TABLE notifications ADD COLUMN linked_twin_snapshot_id TEXT;
