// The integrity check of the embedded standalone pages as the unlock and setup
// windows' commands ask for it: "unlock.html" or "setup.html" looked up through the
// application's asset resolver and run through the checks the environment carries
// (the integrity module's, unless a test built other ones). Thread-safe.
#pragma once
#include <expected>
#include <string_view>

#include "crypto/crypto_error.hpp"
#include "platform/framework/app.hpp"

namespace tobrink::shell::unlock {

// The check of one embedded page's bytes (the shape of the integrity module's checks).
using PageCheck = std::expected<void, crypto::CryptoError> (*)(std::string_view page);
struct PageChecks {
  PageCheck unlock_page = nullptr;
  PageCheck setup_page = nullptr;
};
// The integrity module's checks.
PageChecks integrity_page_checks();
// False when the page is absent, has no check, or fails it.
bool embedded_page_intact(const platform::framework::App& app, const PageChecks& checks, std::string_view page_name);

}  // namespace tobrink::shell::unlock
