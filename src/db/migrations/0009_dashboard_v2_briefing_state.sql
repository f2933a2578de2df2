ALTER TABLE user_settings ADD COLUMN last_dashboard_view_at TEXT;
ALTER TABLE user_settings ADD COLUMN dismissed_attention_ids_json TEXT;
