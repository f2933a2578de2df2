// Commands of the built-in FEHB premium table and of the brochure blob store. The
// premium commands need an open database as a precondition only; the blob commands
// run their statements under dbHandle, and those with boot work on a copy of the master
// key that is wiped before the lock is released.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "crypto/base64.hpp"
#include "db/db_handle.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/fehb_premiums.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace hp = services::health_plans;

namespace {

using Form = json::ObjectReader::Form;

constexpr const char* kTarget = "tobrink_lib::commands::calendar";

enum class BlobScope { fehb_brochure };
inline constexpr json::EnumText<BlobScope> kBlobScopeTexts[] = {{BlobScope::fehb_brochure, "fehb_brochure"}};
constexpr std::span<const json::EnumText<BlobScope>> json_enum_texts(BlobScope) { return kBlobScopeTexts; }

struct FehbPremiumLookupArgs {
  std::string plan_code;
  hp::FehbEnrollment enrollment = hp::FehbEnrollment::self;
};

constexpr auto fehb_premium_lookup_fields = [](auto& a, auto& f) {
  f.required("planCode", a.plan_code);
  f.required("enrollment", a.enrollment);
};
json::Status from_json(json::Input in, FehbPremiumLookupArgs& out) {
  return json::read_fields(in, out, "FehbPremiumLookupArgs", fehb_premium_lookup_fields, Form::object_or_array);
}

// The document's bytes, decoded from strict padded base64 while the arguments are read.
json::Status read_base64_bytes(json::Input in, std::vector<std::uint8_t>& out) {
  std::string text;
  if (auto s = json::read(in, text); !s) return s;
  auto bytes = crypto::base64_decode(text);
  if (!bytes) return std::unexpected(json::Error{"invalid base64: " + bytes.error().message()});
  out = std::move(*bytes);
  return {};
}

struct StoreBrochureBlobArgs {
  BlobScope scope = BlobScope::fehb_brochure;
  hp::StoreBrochureBlobInput input;
};

struct StoreInput {
  BlobScope scope = BlobScope::fehb_brochure;
  hp::StoreBrochureBlobInput input;
};

constexpr auto store_input_fields = [](auto& a, auto& f) {
  f.required("scope", a.scope);
  f.required("scopeKey", a.input.scope_key);
  f.required("bytes", a.input.bytes, read_base64_bytes);
  f.required("originalFilename", a.input.original_filename);
  f.required("sourceUrl", a.input.source_url);
  f.defaulted("fetchedAt", a.input.fetched_at);
};
json::Status from_json(json::Input in, StoreInput& out) {
  return json::read_fields(in, out, "StoreBrochureBlobInput", store_input_fields, Form::object_or_array);
}

json::Status from_json(json::Input in, StoreBrochureBlobArgs& out) {
  StoreInput input;
  json::ObjectReader r(in, "StoreBrochureBlobArgs", Form::object_or_array);
  r.required("input", input);
  if (auto s = r.finish(); !s) return s;
  out.scope = input.scope;
  out.input = std::move(input.input);
  return {};
}

struct ReadBrochureBlobArgs {
  BlobScope scope = BlobScope::fehb_brochure;
  std::string scope_key;
};

constexpr auto read_brochure_blob_fields = [](auto& a, auto& f) {
  f.required("scope", a.scope);
  f.required("scopeKey", a.scope_key);
};
json::Status from_json(json::Input in, ReadBrochureBlobArgs& out) {
  return json::read_fields(in, out, "ReadBrochureBlobArgs", read_brochure_blob_fields, Form::object_or_array);
}

struct ReadBrochureBlobByIdArgs {
  std::string blob_id;
};

constexpr auto read_brochure_blob_by_id_fields = [](auto& a, auto& f) { f.required("blobId", a.blob_id); };
json::Status from_json(json::Input in, ReadBrochureBlobByIdArgs& out) {
  return json::read_fields(in, out, "ReadBrochureBlobByIdArgs", read_brochure_blob_by_id_fields, Form::object_or_array);
}

struct ListBrochureBlobsArgs {
  BlobScope scope = BlobScope::fehb_brochure;
  std::optional<std::string> scope_key_prefix;
};

constexpr auto list_brochure_blobs_fields = [](auto& a, auto& f) {
  f.required("scope", a.scope);
  f.defaulted("scopeKeyPrefix", a.scope_key_prefix);
};
json::Status from_json(json::Input in, ListBrochureBlobsArgs& out) {
  return json::read_fields(in, out, "ListBrochureBlobsArgs", list_brochure_blobs_fields, Form::object_or_array);
}

// A seal that failed is logged as a crypto error, the store's other hidden failures
// in its own words.
Error brochure_blob_error(const Error& e, std::string_view command) {
  const std::string name(command);
  if (e.code == ErrorKind::other) return logged(kTarget, name + ": crypto error", e.detail);
  if (e.code == ErrorKind::internal) {
    log::error(kTarget, name + ": " + e.detail);
    return internal();
  }
  return to_error(e, kTarget, name);
}

json::Value blob_bytes_reply(const std::vector<std::uint8_t>& bytes) {
  return json::ObjectWriter{}
      .field("bytesBase64", crypto::base64_encode(bytes))
      .field("byteSize", static_cast<std::int64_t>(bytes.size()))
      .done();
}

CommandResult premium_lookup(FehbPremiumLookupArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection&) -> CommandResult {
    return ok(hp::find_fehb_premium(args.plan_code, args.enrollment));
  });
}

CommandResult premiums_2026(db::DbHandle& db) {
  return with_connection(db, [&](db::Connection&) -> CommandResult {
    const auto table = hp::fehb_premium_table();
    return ok(std::vector<hp::FehbPremium>(table.begin(), table.end()));
  });
}

CommandResult store_brochure_blob(StoreBrochureBlobArgs args, db::DbHandle& db, shell::BootContext& boot) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    // The copy lives in this frame and is wiped when it ends, inside the lock.
    core::SecretArray<32> key = boot.master_key.clone();
    auto stored = hp::store_brochure_blob(conn, std::span<const std::uint8_t>(key.view()), args.input);
    if (!stored) return fail(brochure_blob_error(stored.error(), "calendar_fehb_store_brochure_blob"));
    return ok(*stored);
  });
}

CommandResult read_brochure_blob(ReadBrochureBlobArgs args, db::DbHandle& db, shell::BootContext& boot) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    core::SecretArray<32> key = boot.master_key.clone();
    auto bytes = hp::read_brochure_blob_bytes(conn, key.view(), args.scope_key);
    if (!bytes) return fail(brochure_blob_error(bytes.error(), "calendar_fehb_read_brochure_blob"));
    return blob_bytes_reply(*bytes);
  });
}

CommandResult read_brochure_blob_by_id(ReadBrochureBlobByIdArgs args, db::DbHandle& db, shell::BootContext& boot) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    core::SecretArray<32> key = boot.master_key.clone();
    auto bytes = hp::read_brochure_blob_by_id(conn, key.view(), args.blob_id);
    if (!bytes) return fail(brochure_blob_error(bytes.error(), "calendar_fehb_read_brochure_blob_by_id"));
    return blob_bytes_reply(*bytes);
  });
}

CommandResult list_brochure_blobs(ListBrochureBlobsArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto rows = hp::list_brochure_blobs(conn, args.scope_key_prefix);
    if (!rows) return fail(brochure_blob_error(rows.error(), "calendar_fehb_list_brochure_blobs"));
    return ok(*rows);
  });
}

}  // namespace

ipc_commands fehb_plans_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const State<shell::BootContext> boot{"boot"};
  ipc_commands c;
  c.push_back(make_command("calendar_fehb_premium_lookup", RunMode::in_place, premium_lookup,
                           Arg<FehbPremiumLookupArgs>{"args"}, db));
  c.push_back(make_command("calendar_fehb_premiums_2026", RunMode::in_place, premiums_2026, db));
  c.push_back(make_command("calendar_fehb_store_brochure_blob", RunMode::in_place, store_brochure_blob,
                           Arg<StoreBrochureBlobArgs>{"args"}, db, boot));
  c.push_back(make_command("calendar_fehb_read_brochure_blob", RunMode::in_place, read_brochure_blob,
                           Arg<ReadBrochureBlobArgs>{"args"}, db, boot));
  c.push_back(make_command("calendar_fehb_read_brochure_blob_by_id", RunMode::in_place, read_brochure_blob_by_id,
                           Arg<ReadBrochureBlobByIdArgs>{"args"}, db, boot));
  c.push_back(make_command("calendar_fehb_list_brochure_blobs", RunMode::in_place, list_brochure_blobs,
                           Arg<ListBrochureBlobsArgs>{"args"}, db));
  return c;
}

}  // namespace tobrink::commands
