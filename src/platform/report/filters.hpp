// The two filters every error report passes just before it is sent. They keep the
// machine's identity (host name, operating system, device, runtime) out of reports
// and pass each text through scrub_report_text, so user names in profile paths and
// AI API keys never leave the machine. Both always return the record; neither
// suppresses it. Pure functions, safe on any thread.
#pragma once
#include "platform/report/event.hpp"

namespace tobrink::platform::report {

inline constexpr std::string_view kOsNameAttribute = "os.name";
inline constexpr std::string_view kOsVersionAttribute = "os.version";
inline constexpr std::string_view kServerAddressAttribute = "server.address";

// Clears the server name; removes the contexts "os", "device" and "runtime"; scrubs
// the message, the log-entry message, exception values, the extra data, breadcrumb
// messages and breadcrumb data. Strings nested in arrays and objects are scrubbed too.
ReportEvent scrub_report_event(ReportEvent event);

// Removes "os.name", "os.version" and "server.address"; scrubs the body and every
// string attribute.
ReportLog scrub_report_log(ReportLog log);

// Replaces every string inside the value (at any depth) by its scrubbed form.
void scrub_json_strings(json::Value& value);

}  // namespace tobrink::platform::report
