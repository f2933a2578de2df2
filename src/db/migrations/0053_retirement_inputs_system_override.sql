-- NULL: the system is inferred from the hire date and category.
ALTER TABLE retirement_inputs ADD COLUMN system_override TEXT;
