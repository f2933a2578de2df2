ALTER TABLE decisions ADD COLUMN ai_explanation_text TEXT;
ALTER TABLE decisions ADD COLUMN ai_explanation_prompt_version TEXT;
ALTER TABLE decisions ADD COLUMN ai_explanation_generated_at TEXT;
ALTER TABLE decisions ADD COLUMN ai_explanation_banned_hits TEXT;
ALTER TABLE decisions ADD COLUMN ai_explanation_token_input INTEGER;
ALTER TABLE decisions ADD COLUMN ai_explanation_token_output INTEGER;
