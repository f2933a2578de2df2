#ifndef TOBRINK_BENCH_PEERS_KEYED_OPEN_H
#define TOBRINK_BENCH_PEERS_KEYED_OPEN_H

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens an existing database with the program's raw 32-byte key, as the program does
   (cipher compatibility 4, then the key as hex). NULL on any failure. */
sqlite3* peer_open_keyed(const char* path, const unsigned char key[32], int flags);

#ifdef __cplusplus
}
#endif

#endif
