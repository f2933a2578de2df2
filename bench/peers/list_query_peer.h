/* The list page's query on bare SQLCipher, in C: the peer the program's list path is
   measured against. */
#ifndef TOBRINK_BENCH_LIST_QUERY_PEER_H
#define TOBRINK_BENCH_LIST_QUERY_PEER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sqlite3 sqlite3;

/* Opens the database as the program does (cipher compatibility 4, the 32-byte key as
   raw key text, default cache), with SQLite's per-call mutex or without it. NULL on
   failure. */
sqlite3* list_peer_open(const char* path, const unsigned char key[32], int full_mutex);

/* Runs the list's statement for `user` with `limit` rows and reads every column of
   every row once by its type; the row count, or -1 on failure. `text_bytes` gets the
   bytes of text read. */
long list_peer_query(sqlite3* db, long long user, long long limit, size_t* text_bytes);

void list_peer_close(sqlite3* db);

#ifdef __cplusplus
}
#endif

#endif
