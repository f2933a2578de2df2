-- Process-wide settings, budgets, hand-entered transactions, the AI log, and the
-- profile columns of every calculator on user_settings.
CREATE TABLE IF NOT EXISTS app_config (
  key TEXT PRIMARY KEY,
  value TEXT,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS budget_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  limit_amt REAL NOT NULL DEFAULT 0,
  color TEXT DEFAULT '#16a34a',
  plaid_cats TEXT,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS manual_transactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  name TEXT NOT NULL,
  merchant_name TEXT,
  amount REAL NOT NULL,
  category TEXT,
  source TEXT NOT NULL DEFAULT 'csv',
  import_batch TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_manual_txns_user_date ON manual_transactions (user_id, date);

CREATE TABLE IF NOT EXISTS ai_interactions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  prompt_version TEXT NOT NULL,
  model_used TEXT NOT NULL,
  user_question TEXT,
  structured_input TEXT NOT NULL,
  ai_response TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ai_interactions_user_created ON ai_interactions (user_id, created_at);

ALTER TABLE user_settings ADD COLUMN annual_salary REAL;
ALTER TABLE user_settings ADD COLUMN fers_tier TEXT;
ALTER TABLE user_settings ADD COLUMN birth_date TEXT;
ALTER TABLE user_settings ADD COLUMN sick_leave_hours INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN fehb_enrollment_start TEXT;
ALTER TABLE user_settings ADD COLUMN military_service_years REAL;
ALTER TABLE user_settings ADD COLUMN military_service_avg_base_pay REAL;
ALTER TABLE user_settings ADD COLUMN msb_completed INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN ss_pia_estimate_at_62 REAL;
ALTER TABLE user_settings ADD COLUMN filing_status TEXT;
ALTER TABLE user_settings ADD COLUMN tsp_ytd_contribution REAL;
ALTER TABLE user_settings ADD COLUMN tsp_current_pay_period INTEGER;
ALTER TABLE user_settings ADD COLUMN tsp_pay_periods_per_year INTEGER DEFAULT 26;
ALTER TABLE user_settings ADD COLUMN tsp_catchup_enabled INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN fegli_is_postal INTEGER DEFAULT 0;
-- New hires are enrolled in Basic life insurance automatically.
ALTER TABLE user_settings ADD COLUMN fegli_basic_enrolled INTEGER DEFAULT 1;
ALTER TABLE user_settings ADD COLUMN fegli_option_a_enrolled INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN fegli_option_b_enrolled INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN fegli_option_b_multiples INTEGER;
ALTER TABLE user_settings ADD COLUMN fegli_option_c_enrolled INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN fegli_option_c_multiples INTEGER;
ALTER TABLE user_settings ADD COLUMN fegli_eligible_child_count INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN fegli_basic_election TEXT;
ALTER TABLE user_settings ADD COLUMN fegli_option_b_election TEXT;
ALTER TABLE user_settings ADD COLUMN fegli_option_c_election TEXT;
ALTER TABLE user_settings ADD COLUMN fers_category TEXT DEFAULT 'regular';
ALTER TABLE user_settings ADD COLUMN atc_frontline_years REAL;
ALTER TABLE user_settings ADD COLUMN covered_service_years REAL;
ALTER TABLE user_settings ADD COLUMN retirement_type_preference TEXT DEFAULT 'voluntary_immediate';
ALTER TABLE user_settings ADD COLUMN retirement_system TEXT;
ALTER TABLE user_settings ADD COLUMN foreign_service_years_of_service REAL;
ALTER TABLE user_settings ADD COLUMN fsrds_frozen_service_years REAL;
ALTER TABLE user_settings ADD COLUMN prior_creditable_civilian_service_years REAL;
ALTER TABLE user_settings ADD COLUMN military_diems TEXT;
ALTER TABLE user_settings ADD COLUMN military_grade TEXT;
ALTER TABLE user_settings ADD COLUMN military_component TEXT;
ALTER TABLE user_settings ADD COLUMN military_years_of_service REAL;
ALTER TABLE user_settings ADD COLUMN military_retirement_points INTEGER;
ALTER TABLE user_settings ADD COLUMN military_qualifying_years INTEGER;
ALTER TABLE user_settings ADD COLUMN military_active_duty_days_post_2008 INTEGER;
ALTER TABLE user_settings ADD COLUMN military_redux_cbs_elected INTEGER;
ALTER TABLE user_settings ADD COLUMN military_brs_opt_in_elected INTEGER;
ALTER TABLE user_settings ADD COLUMN military_yos_at_2017_end_of_year REAL;
ALTER TABLE user_settings ADD COLUMN military_points_at_2017_end_of_year INTEGER;
ALTER TABLE user_settings ADD COLUMN military_tsp_employee_percent INTEGER;

-- Legacy locality codes become the canonical ones.
UPDATE user_settings SET locality_pay = 'DCB' WHERE locality_pay = 'DC';
UPDATE user_settings SET locality_pay = 'NY' WHERE locality_pay = 'NYC';
UPDATE user_settings SET locality_pay = 'RUS' WHERE locality_pay = 'REST';
