/*
 * Opens a SQLCipher database with a raw key written as the 67 characters x'<64 hex digits>'.
 */
#include "keyed_open.h"

#include <stddef.h>

sqlite3* peer_open_keyed(const char* path, const unsigned char key[32], int flags) {
  static const char digits[] = "0123456789abcdef";
  char text[3 + 64 + 1];
  sqlite3* db = NULL;
  int i;
  if (sqlite3_open_v2(path, &db, flags, NULL) != SQLITE_OK) goto fail;
  if (sqlite3_exec(db, "PRAGMA cipher_compatibility = 4;", NULL, NULL, NULL) != SQLITE_OK) goto fail;
  text[0] = 'x';
  text[1] = '\'';
  for (i = 0; i < 32; ++i) {
    text[2 + 2 * i] = digits[key[i] >> 4];
    text[3 + 2 * i] = digits[key[i] & 0x0f];
  }
  text[66] = '\'';
  text[67] = '\0';
  if (sqlite3_key_v2(db, "main", text, 67) != SQLITE_OK) goto fail;
  return db;
fail:
  /* A failed sqlite3_open_v2 usually still hands back a handle, which must be closed too. */
  sqlite3_close_v2(db);
  return NULL;
}
