/*
 * Screens security events and writes them to the database, singly or in bulk from the queue file.
 * An event type outside the fixed list is refused first, then the metadata is tested for keys and
 * values that resemble secrets, and only after that is the row inserted. drain_boot_events needs
 * an existing user; it sends each queued event through the same record_security_event inside one
 * transaction and deletes the queue file after the commit. A metadata rejection names the key but
 * leaves the value out, because the text may be logged.
 */
#include "db/security_events.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unicode/unistr.h>

#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "db/user_lookup.hpp"

namespace tobrink::db {

namespace {

constexpr std::string_view kSensitiveKeyParts[] = {
    "password",    "passphrase",  "secret",      "token",        "credential",   "hash",         "digest",
    "pin",         "derived_key", "derived-key", "master_key",   "master-key",   "key_material", "key-material",
    "ciphertext",
};

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))).toLower().toUTF8String(out);
  return out;
}

// A listed part matches anywhere in the lowered key, so "userPassword" is caught. "iv" and "salt"
// are too short for that and must be the whole key or be followed by '_' or '-': "IV_len" matches,
// "ivory" does not.
bool key_is_sensitive(std::string_view key) {
  const std::string k = lower(key);
  for (auto part : kSensitiveKeyParts)
    if (k.find(part) != std::string::npos) return true;
  for (std::string_view stem : {std::string_view("iv"), std::string_view("salt")}) {
    if (k == stem) return true;
    if (k.size() > stem.size() && k.compare(0, stem.size(), stem) == 0 && (k[stem.size()] == '_' || k[stem.size()] == '-'))
      return true;
  }
  return false;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): the two bytes C3 A9 count as
// one.
size_t char_count(std::string_view s) {
  return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Judges a string by its shape. 32 hex digits are 16 bytes in hex, and 44 characters are the
// base64 length of 32 bytes with padding. A hyphenated UUID passes: its hyphens fail the hex test
// and its 36 characters are below 44.
bool text_is_sensitive(std::string_view s) {
  const size_t chars = char_count(s);
  if (chars >= 32 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return true;
  if (s.size() >= 7 && s.substr(0, 7) == "enc:v1:") return true;
  if (chars >= 44 && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == '_' || c == '-';
      }))
    return true;
  return false;
}

bool value_is_sensitive(const json::Value& v) {
  if (v.is_string()) return text_is_sensitive(v.as_string());
  // Arrays and objects are searched to any depth, and one matching string is enough to refuse the
  // whole value.
  if (v.is_array()) return std::any_of(v.as_array().begin(), v.as_array().end(), value_is_sensitive);
  if (v.is_object())
    return std::any_of(v.as_object().begin(), v.as_object().end(),
                       [](const json::Value::Member& m) { return value_is_sensitive(m.second); });
  return false;
}

}  // namespace

// One field list serves both reading and writing, so the JSON names cannot drift apart. The auto&
// parameter binds to a mutable event when reading and to a const one when writing.
constexpr auto pending_event_fields = [](auto& x, auto& f) {
  f.required("event_type", x.event_type);
  f.required("occurred_at", x.occurred_at);
  f.optional("metadata", x.metadata);
};

json::Status from_json(json::Input in, PendingEvent& out) {
  return json::read_fields(in, out, "PendingEvent", pending_event_fields);
}

json::Value to_json(const PendingEvent& e) { return json::write_fields(e, pending_event_fields); }

std::optional<std::string> screen_metadata(const json::Value& metadata) {
  if (!metadata.is_object()) return std::string("metadata must be a JSON object");
  std::vector<const json::Value::Member*> members;
  for (const auto& m : metadata.as_object()) members.push_back(&m);
  // Sorting pointers leaves the metadata untouched and makes the reported problem the first in key
  // order, whatever the order of the input.
  std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* m : members) {
    if (key_is_sensitive(m->first)) return "metadata key looks sensitive: " + m->first;
    if (value_is_sensitive(m->second)) return "metadata value looks sensitive (key: " + m->first + ")";
  }
  return std::nullopt;
}

std::expected<void, std::string> record_security_event(Connection& conn, int64_t user_id, std::string_view event_type,
                                                       const std::optional<json::Value>& metadata,
                                                       std::string_view occurred_at) {
  if (std::find(std::begin(kSecurityEventTypes), std::end(kSecurityEventTypes), event_type) == std::end(kSecurityEventTypes))
    return std::unexpected("unknown event_type: " + std::string(event_type));
  std::optional<std::string> metadata_json;
  // Absent metadata and JSON null are treated alike: neither is screened and metadata_json stays
  // empty.
  if (metadata && !metadata->is_null()) {
    if (auto problem = screen_metadata(*metadata)) return std::unexpected(*problem);
    // Stored with its members in ascending key order.
    metadata_json = json::dump(*metadata, {.sort_keys = true});
  }
  auto r = conn.execute(
      "INSERT INTO security_events (user_id, occurred_at, event_type, metadata_json) VALUES (?1, ?2, ?3, ?4)",
      {user_id, occurred_at, event_type, metadata_json});
  if (!r) return std::unexpected(r.error().message);
  return {};
}

DbResult<std::vector<PendingEvent>> read_pending_events() {
  const auto path = core::data_file_path(kPendingEventsFile);
  // With the error code, the existence check reports trouble through ec instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return std::vector<PendingEvent>{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(DbError::io(std::make_error_code(std::errc::io_error)));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(DbError::io(std::make_error_code(std::errc::io_error)));
  auto events = json::from_text<std::vector<PendingEvent>>(ss.str());
  if (!events) return std::unexpected(DbError::json(events.error().message));
  return std::move(*events);
}

DbResult<uint64_t> drain_boot_events(Connection& conn) {
  auto user = find_local_user(conn);
  // Without a user there is nobody to attach the events to; the queue file is left in place for a
  // later call.
  if (!user) return uint64_t(0);
  auto events = read_pending_events();
  if (!events) return std::unexpected(events.error());
  if (events->empty()) return uint64_t(0);

  auto tx = conn.transaction();
  if (!tx) return std::unexpected(DbError::db(tx.error()));
  uint64_t count = 0;
  for (const auto& e : *events) {
    // An event that cannot be recorded is logged and left out of the count, and the loop goes on
    // with the rest.
    auto r = record_security_event(conn, *user, e.event_type, e.metadata, e.occurred_at);
    if (r) {
      ++count;
    } else {
      log::warn(kSecurityEventsTarget, "drain_boot_events: skipping invalid queued event",
                {{"event_type", e.event_type}, {"error", r.error()}});
    }
  }
  // The file is deleted only after the commit, so a failed commit leaves the queue on disk to be
  // drained again.
  if (auto c = tx->commit(); !c) return std::unexpected(DbError::db(c.error()));
  std::error_code ec;
  std::filesystem::remove(core::data_file_path(kPendingEventsFile), ec);
  return count;
}

}  // namespace tobrink::db
