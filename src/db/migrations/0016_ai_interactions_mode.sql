ALTER TABLE ai_interactions ADD COLUMN mode TEXT;
UPDATE ai_interactions SET mode = 'brief' WHERE mode IS NULL;
