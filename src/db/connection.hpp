// A small RAII layer over the SQLCipher C API: one Connection, prepared Statements
// with bound parameters, a Row reader with strict typed getters, and a deferred
// Transaction that rolls back unless committed. SQL text is always ours; values
// from outside travel only as bound parameters.
// A Connection is used by one thread at a time (the owner holds dbHandle).
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/status.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tobrink::db {

namespace detail {
class StatementCache;
struct CachedSlot;
}  // namespace detail

// An SQLite or SQLCipher failure, including "a query that must return a row
// returned none" and strict column-type mismatches.
struct SqlError {
  enum class Kind { Sqlite, NoRows, ColumnType, Other };
  Kind kind = Kind::Sqlite;
  int code = 0;           // primary result code
  int extended_code = 0;  // extended result code
  std::string message;    // the display text

  static SqlError no_rows();
  bool is_constraint() const;

  // A store answers with core::Status: a failed statement is a database cause there.
  operator core::Status() const { return core::Status::database(message); }
};

template <typename T>
using SqlResult = std::expected<T, SqlError>;

// A failed statement as a service's status: its text is the cause the command logs.
inline core::Status to_status(const SqlError& e) { return core::Status::database(e.message); }


struct Blob {
  std::span<const unsigned char> bytes;
};

// One bound parameter. Strings and blobs are borrowed for the duration of the call.
class Param {
 public:
  enum class Type { Null, Int, Real, Text, Blob };
  Param(std::nullptr_t) {}
  Param(std::nullopt_t) {}
  Param(bool v) : type_(Type::Int), i_(v ? 1 : 0) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  Param(T v) : type_(Type::Int), i_(static_cast<int64_t>(v)) {}
  Param(double v) : type_(Type::Real), d_(v) {}
  Param(std::string_view v) : type_(Type::Text), s_(v) {}
  Param(const std::string& v) : type_(Type::Text), s_(v) {}
  Param(const char* v) : type_(v ? Type::Text : Type::Null), s_(v ? std::string_view(v) : std::string_view()) {}
  Param(Blob b) : type_(Type::Blob), b_(b.bytes) {}
  Param(const std::vector<unsigned char>& v) : type_(Type::Blob), b_(v) {}
  template <typename T>
  Param(const std::optional<T>& v) : Param(v ? Param(*v) : Param(nullptr)) {}

  Type type() const { return type_; }
  int64_t as_int() const { return i_; }
  double as_real() const { return d_; }
  std::string_view as_text() const { return s_; }
  std::span<const unsigned char> as_blob() const { return b_; }

 private:
  Type type_ = Type::Null;
  int64_t i_ = 0;
  double d_ = 0;
  std::string_view s_;
  std::span<const unsigned char> b_;
};

using Params = std::initializer_list<Param>;

class Statement;

// The current row of a stepping statement. Valid until the next step.
class Row {
 public:
  enum class ColumnType { Null, Integer, Real, Text, Blob };

  int column_count() const;
  std::string column_name(int idx) const;
  ColumnType type(int idx) const;
  bool is_null(int idx) const { return type(idx) == ColumnType::Null; }

  // Strict getters: the stored type must match (a Real getter accepts Integer;
  // optional getters accept NULL).
  SqlResult<int64_t> get_i64(int idx) const;
  SqlResult<double> get_f64(int idx) const;
  SqlResult<std::string> get_text(int idx) const;
  SqlResult<std::vector<unsigned char>> get_blob(int idx) const;
  SqlResult<std::optional<int64_t>> get_opt_i64(int idx) const;
  SqlResult<std::optional<double>> get_opt_f64(int idx) const;
  SqlResult<std::optional<std::string>> get_opt_text(int idx) const;
  SqlResult<bool> get_bool(int idx) const;

  template <typename T>
  SqlResult<T> get(int idx) const;

 private:
  friend class Statement;
  explicit Row(sqlite3_stmt* s) : stmt_(s) {}
  SqlError type_error(int idx) const;
  sqlite3_stmt* stmt_;
};

template <> inline SqlResult<int64_t> Row::get<int64_t>(int i) const { return get_i64(i); }
template <> inline SqlResult<double> Row::get<double>(int i) const { return get_f64(i); }
template <> inline SqlResult<std::string> Row::get<std::string>(int i) const { return get_text(i); }
template <> inline SqlResult<bool> Row::get<bool>(int i) const { return get_bool(i); }
template <> inline SqlResult<std::vector<unsigned char>> Row::get<std::vector<unsigned char>>(int i) const { return get_blob(i); }
template <> inline SqlResult<std::optional<int64_t>> Row::get<std::optional<int64_t>>(int i) const { return get_opt_i64(i); }
template <> inline SqlResult<std::optional<double>> Row::get<std::optional<double>>(int i) const { return get_opt_f64(i); }
template <> inline SqlResult<std::optional<std::string>> Row::get<std::optional<std::string>>(int i) const { return get_opt_text(i); }

namespace detail {
// A row function may return a plain value or an SqlResult of one; either way the
// caller sees one SqlResult level.
template <typename R>
struct row_value {
  using type = R;
  static SqlResult<R> lift(R&& r) { return SqlResult<R>(std::move(r)); }
};
template <typename R>
struct row_value<SqlResult<R>> {
  using type = R;
  static SqlResult<R> lift(SqlResult<R>&& r) { return std::move(r); }
};
template <typename Fn>
using row_t = typename row_value<std::invoke_result_t<Fn, const Row&>>::type;
template <typename Fn>
SqlResult<row_t<Fn>> call_row(Fn& fn, const Row& row) {
  return row_value<std::invoke_result_t<Fn, const Row&>>::lift(fn(row));
}
}  // namespace detail

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        db_(other.db_),
        cache_(std::exchange(other.cache_, nullptr)),
        slot_(std::exchange(other.slot_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Resets the statement and binds ?1..?N in order.
  SqlResult<void> bind(Params params);
  SqlResult<void> bind(const std::vector<Param>& params);
  SqlResult<void> bind_one(int index, const Param& p);
  // true when a row is ready (read it through row()), false at the end.
  SqlResult<bool> step();
  Row row() const { return Row(stmt_); }
  void reset();

  // Runs to completion, returns the number of changed rows.
  SqlResult<int64_t> execute(Params params = {});
  SqlResult<int64_t> execute(std::span<const Param> params);

  // Calls fn for each row; fn returns SqlResult<void> (or void) to stop early on error.
  template <typename Fn>
  SqlResult<void> for_each(Params params, Fn&& fn);

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* s, sqlite3* db) : stmt_(s), db_(db) {}
  Statement(sqlite3_stmt* s, sqlite3* db, detail::StatementCache* cache, detail::CachedSlot* slot)
      : stmt_(s), db_(db), cache_(cache), slot_(slot) {}
  void release() noexcept;
  SqlResult<void> bind_value(int index, const Param& p, void (*lifetime)(void*));
  sqlite3_stmt* stmt_;
  sqlite3* db_;
  // Set when the statement came from its connection's cache: dropping it hands it back.
  detail::StatementCache* cache_ = nullptr;
  detail::CachedSlot* slot_ = nullptr;
};

class Transaction;

class Connection {
 public:
  enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

  static SqlResult<Connection> open(const std::filesystem::path& path, Mode mode = Mode::ReadWriteCreate);
  static SqlResult<Connection> open_in_memory();

  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::exchange(other.cache_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Several statements without parameters (DDL, PRAGMAs with literal values).
  SqlResult<void> execute_batch(std::string_view sql);
  // One statement; returns the number of changed rows.
  SqlResult<int64_t> execute(std::string_view sql, Params params = {});
  // Statements are prepared once per connection and kept by their text; a text
  // whose statement is still held elsewhere gets a fresh, uncached one.
  SqlResult<Statement> prepare(std::string_view sql);
  // Finalises every kept statement (before a rekey, or whatever must see none).
  void clear_statement_cache();
  // How many statements the connection keeps now.
  size_t cached_statement_count() const;

  // The first row through fn, or SqlError::no_rows().
  // fn may return a value or an SqlResult of one.
  template <typename Fn>
  auto query_row(std::string_view sql, Params params, Fn&& fn) -> SqlResult<detail::row_t<Fn>>;
  // The first row through fn, or std::nullopt when there is none.
  template <typename Fn>
  auto query_optional(std::string_view sql, Params params, Fn&& fn) -> SqlResult<std::optional<detail::row_t<Fn>>>;
  // Each row through fn, collected.
  template <typename Fn>
  auto query_all(std::string_view sql, Params params, Fn&& fn) -> SqlResult<std::vector<detail::row_t<Fn>>>;

  // BEGIN DEFERRED; the Transaction rolls back when dropped uncommitted.
  SqlResult<Transaction> transaction();

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  bool is_autocommit() const;
  sqlite3* raw() const { return db_; }
  // The file of the main database; empty for an in-memory or temporary one.
  std::filesystem::path file_path() const;
  // Closes now; errors of the close are returned (the handle is gone either way).
  SqlResult<void> close();

  SqlError last_error() const;

 private:
  explicit Connection(sqlite3* db);
  void drop_cache() noexcept;
  sqlite3* db_;
  detail::StatementCache* cache_ = nullptr;
};

class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  SqlResult<void> commit();
  SqlResult<void> rollback();
  Connection& connection() { return *conn_; }

 private:
  friend class Connection;
  explicit Transaction(Connection* c) : conn_(c) {}
  Connection* conn_;
};

// ---- templates ----


template <typename Fn>
SqlResult<void> Statement::for_each(Params params, Fn&& fn) {
  if (auto b = bind(params); !b) return b;
  while (true) {
    auto s = step();
    if (!s) return std::unexpected(s.error());
    if (!*s) return {};
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, const Row&>>) {
      fn(row());
    } else {
      auto r = fn(row());
      if (!r) return std::unexpected(r.error());
    }
  }
}

template <typename Fn>
auto Connection::query_row(std::string_view sql, Params params, Fn&& fn) -> SqlResult<detail::row_t<Fn>> {
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  auto s = st->step();
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::unexpected(SqlError::no_rows());
  return detail::call_row(fn, st->row());
}

template <typename Fn>
auto Connection::query_optional(std::string_view sql, Params params, Fn&& fn)
    -> SqlResult<std::optional<detail::row_t<Fn>>> {
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  auto s = st->step();
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::optional<detail::row_t<Fn>>{};
  auto v = detail::call_row(fn, st->row());
  if (!v) return std::unexpected(v.error());
  return std::optional<detail::row_t<Fn>>{std::move(*v)};
}

template <typename Fn>
auto Connection::query_all(std::string_view sql, Params params, Fn&& fn)
    -> SqlResult<std::vector<detail::row_t<Fn>>> {
  std::vector<detail::row_t<Fn>> out;
  auto st = prepare(sql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  while (true) {
    auto s = st->step();
    if (!s) return std::unexpected(s.error());
    if (!*s) return out;
    auto v = detail::call_row(fn, st->row());
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
}

}  // namespace tobrink::db
