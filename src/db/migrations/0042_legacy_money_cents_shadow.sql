-- A cents twin beside each of the 13 legacy REAL dollar columns. ROUND rounds half
-- away from zero, and rounds rather than truncates (0.29 * 100 lies just below 29).
-- NULL stays NULL.
ALTER TABLE user_settings ADD COLUMN annual_salary_cents INTEGER;
ALTER TABLE user_settings ADD COLUMN military_service_avg_base_pay_cents INTEGER;
ALTER TABLE user_settings ADD COLUMN ss_pia_estimate_at_62_cents INTEGER;
ALTER TABLE user_settings ADD COLUMN tsp_ytd_contribution_cents INTEGER;
ALTER TABLE user_settings ADD COLUMN monthly_take_home_cents INTEGER;
UPDATE user_settings SET
  annual_salary_cents = CAST(ROUND(annual_salary * 100) AS INTEGER),
  military_service_avg_base_pay_cents = CAST(ROUND(military_service_avg_base_pay * 100) AS INTEGER),
  ss_pia_estimate_at_62_cents = CAST(ROUND(ss_pia_estimate_at_62 * 100) AS INTEGER),
  tsp_ytd_contribution_cents = CAST(ROUND(tsp_ytd_contribution * 100) AS INTEGER),
  monthly_take_home_cents = CAST(ROUND(monthly_take_home * 100) AS INTEGER);

ALTER TABLE manual_transactions ADD COLUMN amount_cents INTEGER;
UPDATE manual_transactions SET amount_cents = CAST(ROUND(amount * 100) AS INTEGER);

ALTER TABLE budget_categories ADD COLUMN limit_amt_cents INTEGER;
UPDATE budget_categories SET limit_amt_cents = CAST(ROUND(limit_amt * 100) AS INTEGER);

ALTER TABLE net_worth_snapshots ADD COLUMN total_cents INTEGER;
ALTER TABLE net_worth_snapshots ADD COLUMN assets_cents INTEGER;
ALTER TABLE net_worth_snapshots ADD COLUMN liabilities_cents INTEGER;
UPDATE net_worth_snapshots SET
  total_cents = CAST(ROUND(total * 100) AS INTEGER),
  assets_cents = CAST(ROUND(assets * 100) AS INTEGER),
  liabilities_cents = CAST(ROUND(liabilities * 100) AS INTEGER);

ALTER TABLE pslf_info ADD COLUMN loan_balance_cents INTEGER;
ALTER TABLE pslf_info ADD COLUMN monthly_payment_cents INTEGER;
UPDATE pslf_info SET
  loan_balance_cents = CAST(ROUND(loan_balance * 100) AS INTEGER),
  monthly_payment_cents = CAST(ROUND(monthly_payment * 100) AS INTEGER)
WHERE loan_balance_cents IS NULL OR monthly_payment_cents IS NULL;

ALTER TABLE pslf_payments ADD COLUMN amount_cents INTEGER;
UPDATE pslf_payments SET amount_cents = CAST(ROUND(amount * 100) AS INTEGER);
