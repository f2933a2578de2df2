// The fake Messages service set up for one access mode, the way the commands find it:
// own key (the key stored sealed in app_config, the vendor base URL pointed at the fake
// through TOBRINK_AI_API_URL) or managed (a token in TOBRINK_AI_MANAGED_TOKEN and the
// proxy base URL, with a path, in TOBRINK_AI_PROXY_URL). The environment is put back
// when the peer goes.
#pragma once
#include <span>
#include <string>

#include "db/connection.hpp"
#include "fakes/messages_server.hpp"
#include "services/app_config/app_config.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::testing {

enum class AiAccess { own_key, managed };
inline constexpr AiAccess kBothAiModes[] = {AiAccess::own_key, AiAccess::managed};
inline const char* name_of(AiAccess a) { return a == AiAccess::own_key ? "own key" : "managed"; }

inline constexpr const char* kPlantedKey = "sk-ant-api03-PLANTEDKEY0123456789abcdefghijklmnop";
inline constexpr const char* kPlantedToken = "managed-PLANTEDTOKEN-9876543210";

class AiPeer {
 public:
  AiPeer(AiAccess access, db::Connection& conn, std::span<const unsigned char> master_key)
      : access_(access),
        fake(access == AiAccess::own_key ? kPlantedKey : kPlantedToken, access == AiAccess::own_key ? "" : "/proxy"),
        api_url_("TOBRINK_AI_API_URL", fake.origin()),
        proxy_url_("TOBRINK_AI_PROXY_URL", access == AiAccess::managed ? std::optional<std::string>(fake.base() + "/")
                                                                        : std::nullopt),
        token_("TOBRINK_AI_MANAGED_TOKEN",
               access == AiAccess::managed ? std::optional<std::string>(kPlantedToken) : std::nullopt) {
    namespace ac = services::app_config;
    auto stored = ac::app_config_set_value(conn, master_key, ac::AppConfigKey::AnthropicApiKey,
                                           access == AiAccess::own_key ? kPlantedKey : "");
    if (!stored) throw std::runtime_error("cannot store the own key");
  }

  const char* auth_kind() const { return access_ == AiAccess::own_key ? "byok" : "managed"; }
  std::string credential() const { return access_ == AiAccess::own_key ? kPlantedKey : kPlantedToken; }

 private:
  AiAccess access_;

 public:
  FakeMessagesServer fake;

 private:
  EnvScope api_url_, proxy_url_, token_;
};

}  // namespace tobrink::testing
