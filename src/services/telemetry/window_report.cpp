/*
 * Forwards a page's uncaught error to the report client once its window label is one of two known
 * ones and consent is given, with both texts scrubbed and then shortened by first_chars.
 */
#include "services/telemetry/window_report.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "platform/report/markers.hpp"
#include "platform/report/report_client.hpp"
#include "platform/report/scrub.hpp"

namespace tobrink::services::telemetry {

namespace {
constexpr std::string_view kSetupWindow = "setup";
constexpr std::string_view kUnlockWindow = "unlock";
constexpr const char* kBoundaryTag = "boundary";
constexpr const char* kOriginTag = "origin";
constexpr const char* kOriginWebview = "webview";
}  // namespace

// U8_NEXT moves i past a whole character, so the cut does not split a UTF-8 sequence: for "né!"
// and a limit of 2, i goes 0, 1, 3 and three bytes come back.
std::string first_chars(std::string_view text, std::size_t max_chars) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < length; ++n) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
  }
  return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

void report_window_error(std::string_view window_label, std::string_view message,
                         const std::optional<std::string>& stack) {
  if (window_label != kSetupWindow && window_label != kUnlockWindow) return;
  if (!platform::report::reporting_consented()) return;
  platform::report::ReportMessage report;
  // Scrubbed before it is cut, since a cut could leave half a pattern that the scrubber no longer
  // matches. The label prefix does not count towards the limit.
  report.message = "[" + std::string(window_label) + "] " + first_chars(platform::report::scrubbed(message), kReportMessageMaxChars);
  report.tags = {{kBoundaryTag, std::string(window_label)}, {kOriginTag, kOriginWebview}};
  if (stack) report.js_stack = first_chars(platform::report::scrubbed(*stack), kReportStackMaxChars);
  platform::report::error_report_client()->capture_error_message(report);
}

}  // namespace tobrink::services::telemetry
