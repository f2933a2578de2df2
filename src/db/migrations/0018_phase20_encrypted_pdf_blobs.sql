CREATE TABLE IF NOT EXISTS encrypted_pdf_blobs (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content_sha256 TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  encrypted_bytes BLOB NOT NULL,
  original_filename TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (user_id, content_sha256)
);
