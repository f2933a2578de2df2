// A record's fields listed once, for reading and writing alike. The list is a generic
// callable taking the record (const when writing) and a visitor, and naming each field
// with how it is read:
//
//   constexpr auto bill_fields = [](auto& b, auto& f) {
//     f.required("id", b.id);           // absent: "missing field `id`"
//     f.optional("endDate", b.end_date);  // std::optional; absent or null: none
//     f.defaulted("enabled", b.enabled);  // absent: keeps the value it has
//     f.defaulted_nullable("days", b.days);   // absent or null: keeps the value it has
//     f.sparse("notes", b.notes);           // read as optional; none is left out when written
//     f.defaulted_sparse("tag", b.tag);     // read as defaulted; none is left out when written
//   };
//   json::Status from_json(json::Input in, Bill& out) {
//     return json::read_fields(in, out, "Bill", bill_fields);
//   }
//   json::Value to_json(const Bill& b) { return json::write_fields(b, bill_fields); }
//
// Reading is ObjectReader's (read.hpp), with its texts and its rules: fields in the
// order listed are also the array form's order, unknown keys are skipped, and a failed
// read may leave `out` partly filled. Writing is ObjectWriter's: every listed field in
// the order listed, an optional's none as null (a sparse field's none left out). A
// field may name its own reader (`Status read_fn(json::Input, T&)`, T the value an
// optional holds), for a member such as a patch whose null means something, and a
// required or sparse one also its own writer (`write_fn(const T&)` giving anything
// ObjectWriter takes). Stateless; safe on any thread.
#pragma once
#include <optional>
#include <string_view>
#include <utility>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"

namespace tobrink::json {

// Hands each listed field to an ObjectReader.
class FieldReader {
 public:
  explicit FieldReader(ObjectReader& r) : r_(r) {}
  template <typename T>
  void required(Key key, T& member) {
    r_.required(key, member);
  }
  template <typename T, typename F>
  void required(Key key, T& member, F&& read_fn) {
    r_.required(key, member, std::forward<F>(read_fn));
  }
  template <typename T, typename F, typename W>
  void required(Key key, T& member, F&& read_fn, W&&) {
    r_.required(key, member, std::forward<F>(read_fn));
  }
  template <typename T>
  void optional(Key key, std::optional<T>& member) {
    r_.optional(key, member);
  }
  template <typename T, typename F>
  void optional(Key key, std::optional<T>& member, F&& read_fn) {
    r_.optional(key, member, std::forward<F>(read_fn));
  }
  template <typename T>
  void defaulted(Key key, T& member) {
    r_.defaulted(key, member);
  }
  template <typename T, typename F>
  void defaulted(Key key, T& member, F&& read_fn) {
    r_.defaulted(key, member, std::forward<F>(read_fn));
  }
  template <typename T>
  void defaulted_nullable(Key key, T& member) {
    std::optional<T> v;
    r_.optional(key, v);
    if (v) member = std::move(*v);
  }
  template <typename T, typename F>
  void defaulted_nullable(Key key, T& member, F&& read_fn) {
    std::optional<T> v;
    r_.optional(key, v, std::forward<F>(read_fn));
    if (v) member = std::move(*v);
  }
  template <typename T>
  void sparse(Key key, std::optional<T>& member) {
    r_.optional(key, member);
  }
  template <typename T, typename F>
  void sparse(Key key, std::optional<T>& member, F&& read_fn) {
    r_.optional(key, member, std::forward<F>(read_fn));
  }
  template <typename T, typename F, typename W>
  void sparse(Key key, std::optional<T>& member, F&& read_fn, W&&) {
    r_.optional(key, member, std::forward<F>(read_fn));
  }
  // Absent, also past the end of the array form: keeps the value it has; null is none.
  template <typename T>
  void defaulted_sparse(Key key, std::optional<T>& member) {
    r_.defaulted(key, member);
  }

 private:
  ObjectReader& r_;
};

// Hands each listed field to an ObjectWriter; how a field is read does not change how
// it is written.
class FieldWriter {
 public:
  explicit FieldWriter(ObjectWriter& w) : w_(w) {}
  template <typename T>
  void required(std::string_view key, const T& member) {
    w_.field(key, member);
  }
  template <typename T, typename F>
  void required(std::string_view key, const T& member, F&&) {
    w_.field(key, member);
  }
  template <typename T, typename F, typename W>
  void required(std::string_view key, const T& member, F&&, W&& write_fn) {
    w_.field(key, std::forward<W>(write_fn)(member));
  }
  template <typename T>
  void optional(std::string_view key, const std::optional<T>& member) {
    w_.field(key, member);
  }
  template <typename T, typename F>
  void optional(std::string_view key, const std::optional<T>& member, F&&) {
    w_.field(key, member);
  }
  template <typename T>
  void defaulted(std::string_view key, const T& member) {
    w_.field(key, member);
  }
  template <typename T, typename F>
  void defaulted(std::string_view key, const T& member, F&&) {
    w_.field(key, member);
  }
  template <typename T>
  void defaulted_nullable(std::string_view key, const T& member) {
    w_.field(key, member);
  }
  template <typename T, typename F>
  void defaulted_nullable(std::string_view key, const T& member, F&&) {
    w_.field(key, member);
  }
  template <typename T>
  void sparse(std::string_view key, const std::optional<T>& member) {
    w_.field_if_present(key, member);
  }
  template <typename T, typename F>
  void sparse(std::string_view key, const std::optional<T>& member, F&&) {
    w_.field_if_present(key, member);
  }
  template <typename T, typename F, typename W>
  void sparse(std::string_view key, const std::optional<T>& member, F&&, W&& write_fn) {
    if (member) w_.field(key, std::forward<W>(write_fn)(*member));
  }
  template <typename T>
  void defaulted_sparse(std::string_view key, const std::optional<T>& member) {
    w_.field_if_present(key, member);
  }

 private:
  ObjectWriter& w_;
};

// `record` names the record in messages ("struct <record>") and must outlive the call.
template <typename T, typename Fields>
Status read_fields(Input in, T& out, std::string_view record, Fields&& fields,
                   ObjectReader::Form form = ObjectReader::Form::object) {
  ObjectReader r(in, record, form);
  FieldReader visitor(r);
  std::forward<Fields>(fields)(out, visitor);
  return r.finish();
}

template <typename T, typename Fields>
Value write_fields(const T& in, Fields&& fields) {
  ObjectWriter w;
  FieldWriter visitor(w);
  std::forward<Fields>(fields)(in, visitor);
  return w.done();
}

}  // namespace tobrink::json
