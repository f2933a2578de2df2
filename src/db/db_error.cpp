/*
 * Turns failures of the crypto, file, SQL and decoding layers into one DbError that keeps the
 * cause's own text in `detail`. The prefix is added only when message() builds the display text,
 * so `detail` must be passed in without one.
 */
#include "db/db_error.hpp"

#include "crypto/crypto_error.hpp"

namespace tobrink::db {

DbError DbError::crypto(const crypto::CryptoError& e) { return {Kind::Crypto, e.message()}; }
DbError DbError::io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
DbError DbError::io(std::string text) { return {Kind::Io, std::move(text)}; }
// Keeps the primary result code only; the extended code is dropped here.
DbError DbError::db(const SqlError& e) { return {Kind::Db, e.message, e.code}; }
DbError DbError::json(std::string text) { return {Kind::Json, std::move(text)}; }
DbError DbError::base64(std::string text) { return {Kind::Base64, std::move(text)}; }
DbError DbError::hex(std::string text) { return {Kind::Hex, std::move(text)}; }
DbError DbError::invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }

std::string DbError::message() const {
  switch (kind) {
    case Kind::Crypto: return "crypto error: " + detail;
    case Kind::Io: return "io error: " + detail;
    case Kind::Db: return "database error: " + detail;
    case Kind::Json: return "json error: " + detail;
    case Kind::Base64: return "base64 decode error: " + detail;
    case Kind::Hex: return "hex decode error: " + detail;
    case Kind::Invalid: return "invalid state: " + detail;
  }
  // Reached only when `kind` holds none of the listed values.
  return detail;
}

}  // namespace tobrink::db
