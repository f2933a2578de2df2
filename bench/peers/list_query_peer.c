/*
 * Runs the transaction list's query on bare SQLCipher and reads its result in full, as a baseline
 * for the program's list path. A caller opens one keyed connection, queries it as often as needed
 * and closes it. Each query prepares its statement anew, so that cost is part of every call.
 */
#include "list_query_peer.h"

#include "keyed_open.h"
#include <sqlite3.h>

/* The statement transactions_list runs for a filter of only a limit. */
static const char* const kListSql =
    "SELECT * FROM transaction_display WHERE user_id = ? AND removed = 0 AND (excluded IS NULL OR excluded = 0) AND "
    "(is_transfer IS NULL OR is_transfer = 0) AND account_id NOT IN (SELECT id FROM accounts WHERE user_id = ? AND "
    "included_in_aggregations = 0) ORDER BY date DESC, id ASC LIMIT ? OFFSET ?";

sqlite3* list_peer_open(const char* path, const unsigned char key[32], int full_mutex) {
  sqlite3* db = peer_open_keyed(path, key, SQLITE_OPEN_READWRITE | (full_mutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX));
  if (db == NULL) return NULL;
  /* Setting a key does not test it; this first read of a page does, so a wrong key fails here. */
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", NULL, NULL, NULL) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return NULL;
  }
  return db;
}

long list_peer_query(sqlite3* db, long long user, long long limit, size_t* text_bytes) {
  sqlite3_stmt* st = NULL;
  long rows = 0;
  size_t bytes = 0;
  int rc;
  if (sqlite3_prepare_v2(db, kListSql, -1, &st, NULL) != SQLITE_OK) return -1;
  sqlite3_bind_int64(st, 1, user);
  sqlite3_bind_int64(st, 2, user);
  sqlite3_bind_int64(st, 3, limit);
  sqlite3_bind_int64(st, 4, 0);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    int c, n = sqlite3_column_count(st);
    for (c = 0; c < n; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: bytes += (size_t)(sqlite3_column_int64(st, c) & 1); break;
        case SQLITE_TEXT:
          /* The text is fetched before its length, so that sqlite3_column_bytes gives the size of
             the UTF-8 form. */
          if (sqlite3_column_text(st, c)) bytes += (size_t)sqlite3_column_bytes(st, c);
          break;
        default: break;
      }
    }
    ++rows;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return -1;
  *text_bytes = bytes;
  return rows;
}

void list_peer_close(sqlite3* db) { sqlite3_close_v2(db); }
