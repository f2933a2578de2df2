ALTER TABLE user_settings ADD COLUMN fehb_biweekly_premium_cents INTEGER;
