/*
 * Writes parsed CSV rows straight into SQLCipher as a baseline for the program's import. A caller
 * opens a keyed connection, inserts a batch and deletes it again by account as often as it likes,
 * then closes the connection. The connection has no mutex, so one thread at a time may use it. A
 * failed insert step rolls the whole batch back.
 */
#include "import_insert_peer.h"

#include "keyed_open.h"
#include <sqlite3.h>
#include <stdio.h>

/* The import's own statement: the same columns, constants and bindings. */
static const char* const kInsertSql =
    "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, plaid_subcategory, amount_cents, "
    "iso_currency_code, date, posted_date, merchant_name, raw_description, pending, removed, first_seen_at, "
    "last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, 'USD', ?7, NULL, ?8, ?9, 0, 0, ?10, ?10)";

sqlite3* import_peer_open(const char* path, const unsigned char key[32], long cache_kib) {
  char pragma[64];
  sqlite3* db = peer_open_keyed(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (db == NULL) return NULL;
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; "
                   "PRAGMA temp_store = MEMORY;",
                   NULL, NULL, NULL) != SQLITE_OK)
    goto fail;
  /* A negative cache_size is a size in KiB; a positive one would be a count of pages. */
  snprintf(pragma, sizeof pragma, "PRAGMA cache_size = -%ld;", cache_kib);
  if (sqlite3_exec(db, pragma, NULL, NULL, NULL) != SQLITE_OK) goto fail;
  return db;
fail:
  sqlite3_close_v2(db);
  return NULL;
}

long import_peer_insert(sqlite3* db, long long user, const char* item_id, const char* account_id,
                        const import_peer_row* rows, size_t count, long long first_id, const char* now) {
  sqlite3_stmt* st = NULL;
  char id[64];
  long written = 0;
  size_t i;
  if (sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) != SQLITE_OK) return -1;
  if (sqlite3_prepare_v2(db, kInsertSql, -1, &st, NULL) != SQLITE_OK) goto fail;
  for (i = 0; i < count; ++i) {
    const import_peer_row* r = &rows[i];
    /* As long as the program's ids (a prefix and a UUID), ascending. */
    snprintf(id, sizeof id, "manual-txn-%08llx-0000-4000-8000-000000000000", (unsigned long long)(first_id + (long long)i));
    /* With first_id 0 and i 255 the id is manual-txn-000000ff-0000-4000-8000-000000000000. The
       buffer is overwritten for the next row, so SQLite takes a copy; the other texts outlive the
       statement and are bound by pointer. */
    sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, user);
    sqlite3_bind_text(st, 3, item_id, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, account_id, -1, SQLITE_STATIC);
    /* A null category pointer binds SQL NULL. */
    sqlite3_bind_text(st, 5, r->category, -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 6, r->amount_cents);
    sqlite3_bind_text(st, 7, r->date, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 8, r->description, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 9, r->description, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 10, now, -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) goto fail;
    sqlite3_reset(st);
    ++written;
  }
  sqlite3_finalize(st);
  if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) {
    /* A COMMIT that fails on a busy database leaves the transaction open, and the next BEGIN would
       then fail. */
    sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
    return -1;
  }
  return written;
fail:
  /* st is still NULL when the prepare failed, and finalizing NULL does nothing. */
  sqlite3_finalize(st);
  sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
  return -1;
}

int import_peer_delete(sqlite3* db, const char* account_id) {
  sqlite3_stmt* st = NULL;
  int rc;
  if (sqlite3_prepare_v2(db, "DELETE FROM transactions_raw WHERE account_id = ?1", -1, &st, NULL) != SQLITE_OK) return -1;
  sqlite3_bind_text(st, 1, account_id, -1, SQLITE_STATIC);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  /* A DELETE that matches no row also ends in SQLITE_DONE, so an empty account gives 0. */
  return rc == SQLITE_DONE ? 0 : -1;
}

void import_peer_close(sqlite3* db) { sqlite3_close_v2(db); }
