CREATE INDEX IF NOT EXISTS idx_plaid_items_user_institution ON plaid_items (user_id, institution_id);
