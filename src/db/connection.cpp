#include "db/connection.hpp"

#include <sqlite3.h>

#include <list>
#include <unordered_map>

#include <fmt/format.h>

#include "core/secret.hpp"

namespace tobrink::db {

namespace {

SqlError error_from(sqlite3* db, int rc) {
  SqlError e;
  e.kind = SqlError::Kind::Sqlite;
  e.code = rc & 0xff;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // The connection's message can be stale for codes returned without it.
  if (db && sqlite3_errcode(db) == rc && msg) e.message = msg;
  else e.message = sqlite3_errstr(rc);
  return e;
}

const char* type_name(Row::ColumnType t) {
  switch (t) {
    case Row::ColumnType::Null: return "Null";
    case Row::ColumnType::Integer: return "Integer";
    case Row::ColumnType::Real: return "Real";
    case Row::ColumnType::Text: return "Text";
    case Row::ColumnType::Blob: return "Blob";
  }
  return "Null";
}

// Many PRAGMAs act, or read their value, while being prepared: a kept one would
// neither act again nor read anew.
bool keepable(std::string_view sql) {
  const auto start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || sql.size() - start < 6) return true;
  constexpr std::string_view kPragma = "pragma";
  for (size_t i = 0; i < kPragma.size(); ++i)
    if ((sql[start + i] | 0x20) != kPragma[i]) return true;
  return false;
}

}  // namespace

namespace detail {

struct CachedSlot {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
  bool orphan = false;  // dropped from the cache while held: finalised when handed back
};

// The prepared statements of one connection, most recently used first. It lives
// on the heap so statements keep their way back across a move of the Connection,
// and outlives a close while statements are still held.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 256;

  // An idle kept statement for sql, or nullptr when there is none to hand out
  // (slot tells whether the text is known and held).
  CachedSlot* take(std::string_view sql, bool& held) {
    held = false;
    auto it = by_text_.find(sql);
    if (it == by_text_.end()) return nullptr;
    if (it->second->in_use) {
      held = true;
      return nullptr;
    }
    slots_.splice(slots_.begin(), slots_, it->second);
    it->second->in_use = true;
    return &*it->second;
  }

  CachedSlot* keep(std::string_view sql, sqlite3_stmt* stmt) {
    evict_to(kCapacity - 1);
    slots_.push_front(CachedSlot{std::string(sql), stmt, true, false});
    by_text_.emplace(slots_.front().sql, slots_.begin());
    return &slots_.front();
  }

  void give_back(CachedSlot* slot) noexcept {
    if (slot->orphan || closed_) {
      sqlite3_finalize(slot->stmt);
      for (auto it = orphans_.begin(); it != orphans_.end(); ++it)
        if (&*it == slot) {
          orphans_.erase(it);
          break;
        }
      if (closed_ && orphans_.empty()) delete this;
      return;
    }
    sqlite3_reset(slot->stmt);
    sqlite3_clear_bindings(slot->stmt);
    slot->in_use = false;
  }

  // Finalises idle statements; held ones are finalised as they come back.
  void clear() noexcept {
    by_text_.clear();
    for (auto it = slots_.begin(); it != slots_.end();) {
      auto next = std::next(it);
      if (it->in_use) {
        it->orphan = true;
        orphans_.splice(orphans_.end(), slots_, it);
      } else {
        sqlite3_finalize(it->stmt);
        slots_.erase(it);
      }
      it = next;
    }
  }

  // The connection is closing: nothing more is kept, and the cache goes with the
  // last statement still held.
  void close() noexcept {
    clear();
    closed_ = true;
    if (orphans_.empty()) delete this;
  }

  size_t size() const { return slots_.size(); }

 private:
  void evict_to(size_t n) {
    for (auto it = slots_.end(); slots_.size() > n && it != slots_.begin();) {
      --it;
      if (it->in_use) continue;
      by_text_.erase(std::string_view(it->sql));
      sqlite3_finalize(it->stmt);
      it = slots_.erase(it);
    }
  }

  std::list<CachedSlot> slots_;
  std::list<CachedSlot> orphans_;
  std::unordered_map<std::string_view, std::list<CachedSlot>::iterator> by_text_;
  bool closed_ = false;
};

}  // namespace detail

SqlError SqlError::no_rows() {
  SqlError e;
  e.kind = Kind::NoRows;
  e.message = "Query returned no rows";
  return e;
}

bool SqlError::is_constraint() const { return kind == Kind::Sqlite && code == SQLITE_CONSTRAINT; }

// ---- Row ----

int Row::column_count() const { return sqlite3_column_count(stmt_); }

std::string Row::column_name(int idx) const {
  const char* n = sqlite3_column_name(stmt_, idx);
  return n ? n : "";
}

Row::ColumnType Row::type(int idx) const {
  switch (sqlite3_column_type(stmt_, idx)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

SqlError Row::type_error(int idx) const {
  SqlError e;
  e.kind = SqlError::Kind::ColumnType;
  e.message = fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type(idx)), idx, column_name(idx));
  return e;
}

SqlResult<int64_t> Row::get_i64(int idx) const {
  if (type(idx) != ColumnType::Integer) return std::unexpected(type_error(idx));
  return sqlite3_column_int64(stmt_, idx);
}

SqlResult<double> Row::get_f64(int idx) const {
  auto t = type(idx);
  if (t != ColumnType::Real && t != ColumnType::Integer) return std::unexpected(type_error(idx));
  return sqlite3_column_double(stmt_, idx);
}

SqlResult<std::string> Row::get_text(int idx) const {
  if (type(idx) != ColumnType::Text) return std::unexpected(type_error(idx));
  const unsigned char* p = sqlite3_column_text(stmt_, idx);
  int n = sqlite3_column_bytes(stmt_, idx);
  return std::string(reinterpret_cast<const char*>(p), size_t(n));
}

SqlResult<std::vector<unsigned char>> Row::get_blob(int idx) const {
  auto t = type(idx);
  if (t != ColumnType::Blob && t != ColumnType::Text) return std::unexpected(type_error(idx));
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, idx));
  int n = sqlite3_column_bytes(stmt_, idx);
  return std::vector<unsigned char>(p, p + n);
}

SqlResult<std::optional<int64_t>> Row::get_opt_i64(int idx) const {
  if (is_null(idx)) return std::optional<int64_t>{};
  auto v = get_i64(idx);
  if (!v) return std::unexpected(v.error());
  return std::optional<int64_t>{*v};
}

SqlResult<std::optional<double>> Row::get_opt_f64(int idx) const {
  if (is_null(idx)) return std::optional<double>{};
  auto v = get_f64(idx);
  if (!v) return std::unexpected(v.error());
  return std::optional<double>{*v};
}

SqlResult<std::optional<std::string>> Row::get_opt_text(int idx) const {
  if (is_null(idx)) return std::optional<std::string>{};
  auto v = get_text(idx);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>{std::move(*v)};
}

SqlResult<bool> Row::get_bool(int idx) const {
  auto v = get_i64(idx);
  if (!v) return std::unexpected(v.error());
  return *v != 0;
}

// ---- Statement ----

void Statement::release() noexcept {
  if (!stmt_) return;
  if (cache_) cache_->give_back(slot_);
  else sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  cache_ = nullptr;
  slot_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    cache_ = std::exchange(other.cache_, nullptr);
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

SqlResult<void> Statement::bind_one(int index, const Param& p) { return bind_value(index, p, SQLITE_TRANSIENT); }

SqlResult<void> Statement::bind_value(int index, const Param& p, void (*lifetime)(void*)) {
  int rc = SQLITE_OK;
  switch (p.type()) {
    case Param::Type::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case Param::Type::Int: rc = sqlite3_bind_int64(stmt_, index, p.as_int()); break;
    case Param::Type::Real: rc = sqlite3_bind_double(stmt_, index, p.as_real()); break;
    case Param::Type::Text: {
      auto t = p.as_text();
      rc = sqlite3_bind_text64(stmt_, index, t.data() ? t.data() : "", t.size(), lifetime, SQLITE_UTF8);
      break;
    }
    case Param::Type::Blob: {
      auto b = p.as_blob();
      static const unsigned char empty = 0;
      rc = sqlite3_bind_blob64(stmt_, index, b.data() ? b.data() : &empty, b.size(), lifetime);
      break;
    }
  }
  if (rc != SQLITE_OK) return std::unexpected(error_from(db_, rc));
  return {};
}

SqlResult<void> Statement::bind(Params params) {
  reset();
  int i = 1;
  for (const auto& p : params)
    if (auto r = bind_one(i++, p); !r) return r;
  return {};
}

SqlResult<void> Statement::bind(const std::vector<Param>& params) {
  reset();
  int i = 1;
  for (const auto& p : params)
    if (auto r = bind_one(i++, p); !r) return r;
  return {};
}

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_from(db_, rc));
}

SqlResult<int64_t> Statement::execute(Params params) { return execute(std::span<const Param>(params.begin(), params.size())); }

SqlResult<int64_t> Statement::execute(std::span<const Param> params) {
  // The values outlive the run, so they are bound where they are, not copied (a bulk
  // insert's texts would each be copied once per row), and unbound before returning.
  reset();
  int i = 1;
  SqlResult<int64_t> out = 0;
  for (const auto& p : params)
    if (auto r = bind_value(i++, p, SQLITE_STATIC); !r) {
      out = std::unexpected(r.error());
      break;
    }
  while (out) {
    auto s = step();
    if (!s) out = std::unexpected(s.error());
    else if (!*s) break;
  }
  if (out) out = sqlite3_changes64(db_);
  sqlite3_clear_bindings(stmt_);
  return out;
}

// ---- Connection ----

SqlResult<Connection> Connection::open(const std::filesystem::path& path, Mode mode) {
  // Every connection is held by one thread at a time (dbHandle's lock, or a task's
  // own connection), so SQLite's per-call mutex would only be taken uncontended.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  switch (mode) {
    case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  // Plain paths only: a path is never read as a URI.
  flags &= ~SQLITE_OPEN_URI;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqlError e = error_from(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(e);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

SqlResult<Connection> Connection::open_in_memory() { return open(":memory:"); }

Connection::Connection(sqlite3* db) : db_(db), cache_(new detail::StatementCache()) {}

void Connection::drop_cache() noexcept {
  if (cache_) std::exchange(cache_, nullptr)->close();
}

void Connection::clear_statement_cache() {
  if (cache_) cache_->clear();
}

size_t Connection::cached_statement_count() const { return cache_ ? cache_->size() : 0; }

std::filesystem::path Connection::file_path() const {
  const char* file = db_ ? sqlite3_db_filename(db_, "main") : nullptr;
  return file ? std::filesystem::path(file) : std::filesystem::path();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    drop_cache();
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::exchange(other.cache_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  drop_cache();
  if (db_) sqlite3_close_v2(db_);
}

SqlResult<void> Connection::close() {
  drop_cache();
  if (!db_) return {};
  sqlite3* db = std::exchange(db_, nullptr);
  int rc = sqlite3_close_v2(db);
  if (rc != SQLITE_OK) return std::unexpected(error_from(nullptr, rc));
  return {};
}

SqlError Connection::last_error() const { return error_from(db_, sqlite3_errcode(db_)); }

SqlResult<void> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  // The batch may be the key statement: its copy goes without leaving the key behind.
  core::secure_wipe(text);
  if (rc != SQLITE_OK) {
    SqlError e = error_from(db_, rc);
    if (err) {
      e.message = err;
      sqlite3_free(err);
    }
    return std::unexpected(e);
  }
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  bool held = false;
  const bool keep = cache_ && keepable(sql);
  if (keep) {
    if (detail::CachedSlot* slot = cache_->take(sql, held)) return Statement(slot->stmt, db_, cache_, slot);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_from(db_, rc));
  if (!stmt) {
    SqlError e;
    e.kind = SqlError::Kind::Other;
    e.message = "empty SQL statement";
    return std::unexpected(e);
  }
  // A text already held (a statement stepping while the same text runs again) gets its own.
  if (!keep || held) return Statement(stmt, db_);
  return Statement(stmt, db_, cache_, cache_->keep(sql, stmt));
}

SqlResult<int64_t> Connection::execute(std::string_view sql, Params params) {
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  return st->execute(params);
}

SqlResult<Transaction> Connection::transaction() {
  if (auto r = execute("BEGIN DEFERRED"); !r) return std::unexpected(r.error());
  return Transaction(this);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::is_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

// ---- Transaction ----

Transaction::~Transaction() {
  if (conn_ && !conn_->is_autocommit()) conn_->execute_batch("ROLLBACK");
}

SqlResult<void> Transaction::commit() {
  Connection* c = std::exchange(conn_, nullptr);
  auto r = c->execute("COMMIT");
  if (!r && !c->is_autocommit()) c->execute_batch("ROLLBACK");
  if (!r) return std::unexpected(r.error());
  return {};
}

SqlResult<void> Transaction::rollback() {
  Connection* c = std::exchange(conn_, nullptr);
  if (c->is_autocommit()) return {};
  return c->execute_batch("ROLLBACK");
}

}  // namespace tobrink::db
