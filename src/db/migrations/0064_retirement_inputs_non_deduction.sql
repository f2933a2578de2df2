-- Civilian service without retirement deductions, split at October 1982, whether its
-- deposit is paid, and the deposit owed in whole dollars. NULL: none entered.
ALTER TABLE retirement_inputs ADD COLUMN non_deduction_months_before_1982 INTEGER;
ALTER TABLE retirement_inputs ADD COLUMN non_deduction_months_from_1982 INTEGER;
ALTER TABLE retirement_inputs ADD COLUMN non_deduction_deposit_paid INTEGER NOT NULL DEFAULT 0;
ALTER TABLE retirement_inputs ADD COLUMN non_deduction_deposit_owed INTEGER;
