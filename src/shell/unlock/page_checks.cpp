#include "shell/unlock/page_checks.hpp"

#include <atomic>

#include "shell/integrity/page_check.hpp"

namespace tobrink::shell::unlock {

namespace {

constexpr const char* kUnlockPage = "unlock.html";
constexpr const char* kSetupPage = "setup.html";

constexpr PageChecks kIntegrityChecks{&integrity::verify_unlock_page, &integrity::verify_setup_page};
std::atomic<PageCheck> g_unlock_check{kIntegrityChecks.unlock_page};
std::atomic<PageCheck> g_setup_check{kIntegrityChecks.setup_page};

}  // namespace

namespace for_testing {
void set_page_checks(std::optional<PageChecks> checks) {
  const PageChecks c = checks.value_or(kIntegrityChecks);
  g_unlock_check.store(c.unlock_page);
  g_setup_check.store(c.setup_page);
}
}  // namespace for_testing

bool embedded_page_intact(const platform::framework::App& app, std::string_view page_name) {
  const PageCheck check = page_name == kUnlockPage ? g_unlock_check.load()
                          : page_name == kSetupPage ? g_setup_check.load()
                                                    : nullptr;
  auto asset = app.asset(page_name);
  if (!asset || !check) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(asset->body.data()), asset->body.size());
  return check(bytes).has_value();
}

}  // namespace tobrink::shell::unlock
