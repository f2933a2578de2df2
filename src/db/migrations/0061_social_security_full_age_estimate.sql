-- The yearly benefit at full retirement age as the statement gives it, in dollars.
-- NULL (every row written before): none entered, so it is derived from the one at 62.
ALTER TABLE social_security_estimates ADD COLUMN pia_at_fra_dollars REAL;
