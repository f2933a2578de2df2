/*
 * Picks the check for a page name, fetches the page from the application and reduces the result to
 * true or false.
 */
#include "shell/unlock/page_checks.hpp"

#include "shell/integrity/page_check.hpp"

namespace tobrink::shell::unlock {

namespace {
constexpr const char* kUnlockPage = "unlock.html";
constexpr const char* kSetupPage = "setup.html";
}  // namespace

PageChecks integrity_page_checks() { return {&integrity::verify_unlock_page, &integrity::verify_setup_page}; }

bool embedded_page_intact(const platform::framework::App& app, const PageChecks& checks, std::string_view page_name) {
  // Names are compared exactly; another name gets a null check and ends as false even if such an
  // asset exists.
  const PageCheck check = page_name == kUnlockPage  ? checks.unlock_page
                          : page_name == kSetupPage ? checks.setup_page
                                                    : nullptr;
  auto asset = app.asset(page_name);
  if (!asset || !check) return false;
  // This view borrows the asset's bytes, so asset must stay alive until the check returns.
  const std::string_view bytes(reinterpret_cast<const char*>(asset->body.data()), asset->body.size());
  return check(bytes).has_value();
}

}  // namespace tobrink::shell::unlock
