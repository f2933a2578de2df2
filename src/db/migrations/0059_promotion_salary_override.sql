-- NULL: the pay table decides.
ALTER TABLE user_planned_promotions ADD COLUMN annual_salary_override_cents INTEGER;
