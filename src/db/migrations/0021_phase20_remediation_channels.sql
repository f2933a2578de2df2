CREATE TABLE IF NOT EXISTS remediation_channels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  contact_json TEXT
);
