/* The CSV import's writes on bare SQLCipher, in C: the rows of a parsed bank export
   inserted into transactions_raw in one transaction through one prepared statement,
   the peer the program's whole import command is measured against. */
#ifndef TOBRINK_BENCH_IMPORT_INSERT_PEER_H
#define TOBRINK_BENCH_IMPORT_INSERT_PEER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sqlite3 sqlite3;

/* One line of the export, already read: texts end in NUL. */
typedef struct import_peer_row {
  const char* date;
  const char* description;
  const char* category;
  long long amount_cents;
} import_peer_row;

/* Opens the database as the program does (cipher compatibility 4, the 32-byte key as
   raw key text), with its pragmas (WAL, NORMAL sync, foreign keys, temp store in
   memory) and a page cache of `cache_kib` KiB. NULL on failure. */
sqlite3* import_peer_open(const char* path, const unsigned char key[32], long cache_kib);

/* Inserts `count` rows for `user` into `account_id` under `item_id`, ids ascending
   from `first_id`, stamped `now`, in one transaction; the rows written or -1. */
long import_peer_insert(sqlite3* db, long long user, const char* item_id, const char* account_id,
                        const import_peer_row* rows, size_t count, long long first_id, const char* now);

/* Deletes the rows of `account_id` again; -1 on failure. */
int import_peer_delete(sqlite3* db, const char* account_id);

void import_peer_close(sqlite3* db);

#ifdef __cplusplus
}
#endif

#endif
