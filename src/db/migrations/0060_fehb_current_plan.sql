-- The user's current FEHB plan option and enrollment type, chosen on the Health plans
-- page; with fehb_enrollment_start they are the one record of the current enrollment.
-- The premium is looked up in the built-in table by these two codes, not stored.
ALTER TABLE user_settings ADD COLUMN fehb_current_plan_code TEXT;
ALTER TABLE user_settings ADD COLUMN fehb_current_enrollment TEXT;
