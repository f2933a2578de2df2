// Where the assistant's requests go, in one place: the vendor's Messages API for an own
// key, the AI proxy run for the product for managed access, and the environment names
// that override them. No managed-access token is built in: managed access exists only
// while TOBRINK_AI_MANAGED_TOKEN gives one.
#pragma once
#include <string_view>

namespace tobrink::ai {

// https, no path, no trailing "/".
inline constexpr std::string_view kVendorApiBaseUrl = "https://api.anthropic.com";
// https, no path; its host lies under kAiProxyDomainSuffix.
inline constexpr std::string_view kDefaultAiProxyBaseUrl = "https://ai.tobrink.app";
inline constexpr std::string_view kAiProxyDomainSuffix = ".tobrink.app";
// The first seven bytes of every key the vendor issues.
inline constexpr std::string_view kVendorKeyPrefix = "sk-ant-";

inline constexpr const char* kAiProxyUrlEnv = "TOBRINK_AI_PROXY_URL";
inline constexpr const char* kAiManagedTokenEnv = "TOBRINK_AI_MANAGED_TOKEN";
// Own-key base URL for tests: honoured for loopback hosts only.
inline constexpr const char* kAiApiUrlEnv = "TOBRINK_AI_API_URL";

inline constexpr std::string_view kMessagesPath = "/v1/messages";

}  // namespace tobrink::ai
