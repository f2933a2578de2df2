// app_config_summary and app_config_set: the settings page's view of app_config.
#include <shared_mutex>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "services/app_config/app_config.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace ac = services::app_config;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::app_config";
constexpr const char* kFailed = "app_config: error";

struct AppConfigSetArgs {
  std::string key;
  std::string value;
};

constexpr auto app_config_set_fields = [](auto& a, auto& f) {
  f.required("key", a.key);
  f.required("value", a.value);
};
json::Status from_json(json::Input in, AppConfigSetArgs& out) {
  return json::read_fields(in, out, "AppConfigSetArgs", app_config_set_fields);
}

// A key the page may not write: invalid_key, the key kept for the log.
Error refused_key(const std::string& key) { return Error::of(ErrorKind::invalid_key, key); }

Error config_error(const core::Status& e) { return logged_as(e, kTarget, kFailed); }

bool password_configured(const shell::BootContext& boot) {
  std::shared_lock<std::shared_mutex> h(boot.hash_mutex);
  std::shared_lock<std::shared_mutex> s(boot.salt_mutex);
  return boot.password_hash.has_value() && boot.install_salt.has_value();
}

CommandResult app_config_summary(db::DbHandle& db, shell::BootContext& boot) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    ac::MasterKey mk = std::span<const unsigned char>(boot.master_key.view());
    auto client_id = ac::app_config_get(conn, mk, ac::AppConfigKey::PlaidClientId);
    if (!client_id) return fail(config_error(client_id.error()));
    auto secret = ac::app_config_get(conn, mk, ac::AppConfigKey::PlaidSecret);
    if (!secret) return fail(config_error(secret.error()));
    auto env = ac::app_config_get(conn, std::nullopt, ac::AppConfigKey::PlaidEnv);
    if (!env) return fail(config_error(env.error()));
    auto api_key = ac::app_config_get(conn, mk, ac::AppConfigKey::AnthropicApiKey);
    if (!api_key) return fail(config_error(api_key.error()));
    auto days = ac::ai_retention_days(conn);
    if (!days) return fail(config_error(days.error()));
    auto ack = ac::app_config_get(conn, std::nullopt, ac::AppConfigKey::AckDisclaimerAt);
    if (!ack) return fail(config_error(ack.error()));
    return json::ObjectWriter{}
        .field("plaidClientIdMasked", ac::mask_secret(*client_id))
        .field("plaidClientIdSet", !client_id->empty())
        .field("plaidSecretMasked", ac::mask_secret(*secret))
        .field("plaidSecretSet", !secret->empty())
        .field("plaidEnv", env->empty() ? std::string("production") : *env)
        .field("anthropicApiKeyMasked", ac::mask_secret(*api_key))
        .field("anthropicApiKeySet", !api_key->empty())
        .field("aiRetentionDays", *days)
        .field("ackDisclaimerAt", *ack)
        .field("passwordConfigured", password_configured(boot))
        .done();
  });
}

CommandResult app_config_set(AppConfigSetArgs args, db::DbHandle& db, shell::BootContext& boot) {
  auto key = ac::key_from_text(args.key);
  if (key == ac::AppConfigKey::LockoutFloor) {
    log::warn(kTarget, "app_config_set: refused write to internally-owned key from public IPC", {{"key", args.key}});
    return fail(refused_key(args.key));
  }
  if (!key) return fail(refused_key(args.key));
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto r = ac::app_config_set_value(conn, std::span<const unsigned char>(boot.master_key.view()), *key, args.value);
    if (!r) return fail(config_error(r.error()));
    return ok();
  });
}

}  // namespace

ipc_commands app_config_commands() {
  ipc_commands c;
  c.push_back(make_command("app_config_summary", RunMode::in_place, app_config_summary, State<db::DbHandle>{"dbHandle"},
                           State<shell::BootContext>{"boot"}));
  c.push_back(make_command("app_config_set", RunMode::in_place, app_config_set, Arg<AppConfigSetArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}, State<shell::BootContext>{"boot"}));
  return c;
}

}  // namespace tobrink::commands
