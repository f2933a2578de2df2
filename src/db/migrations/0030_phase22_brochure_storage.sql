-- Process-wide: fetched health-plan brochures and what was extracted from them.
CREATE TABLE IF NOT EXISTS system_pdf_blobs (
  id TEXT PRIMARY KEY NOT NULL,
  scope TEXT NOT NULL,
  scope_key TEXT NOT NULL,
  content_sha256 TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  -- Sealed form of the PDF body.
  encrypted_bytes BLOB NOT NULL,
  original_filename TEXT NOT NULL,
  source_url TEXT NOT NULL,
  fetched_at TEXT NOT NULL,
  UNIQUE (scope, scope_key)
);
CREATE INDEX IF NOT EXISTS idx_system_pdf_blobs_content_sha256 ON system_pdf_blobs (content_sha256);

CREATE TABLE IF NOT EXISTS brochure_extractions (
  id TEXT PRIMARY KEY NOT NULL,
  plan_code TEXT NOT NULL,
  plan_name TEXT NOT NULL,
  enrollment_area_code TEXT NOT NULL,
  year INTEGER NOT NULL,
  source_blob_id TEXT NOT NULL REFERENCES system_pdf_blobs(id) ON DELETE RESTRICT,
  extraction_attempt_number INTEGER NOT NULL DEFAULT 1,
  extraction_status TEXT NOT NULL,
  extraction_confidence REAL NOT NULL,
  prompt_version TEXT NOT NULL,
  model TEXT NOT NULL,
  token_input INTEGER NOT NULL,
  token_output INTEGER NOT NULL,
  benefits_json TEXT NOT NULL,
  validation_errors_json TEXT,
  extracted_at TEXT NOT NULL,
  UNIQUE (plan_code, year, extraction_attempt_number)
);
CREATE INDEX IF NOT EXISTS idx_brochure_extractions_year_status ON brochure_extractions (year, extraction_status);
