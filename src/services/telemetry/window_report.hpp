// Error reports of the unlock and setup windows, whose pages carry no report client
// of their own: the uncaught error's message and optional stack, scrubbed and cut
// down, handed to the program's error-report client. Main thread (a command).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::services::telemetry {

inline constexpr std::size_t kReportMessageMaxChars = 2000;
inline constexpr std::size_t kReportStackMaxChars = 4000;

// Ignored unless the label is exactly "setup" or "unlock", and while reporting is
// opted out. Otherwise captures "[<label>] <message>" with tags boundary=<label> and
// origin="webview", and js_stack when a stack was given (an empty one included).
void report_window_error(std::string_view window_label, std::string_view message,
                         const std::optional<std::string>& stack);

// The first max_chars Unicode scalar values of text (an invalid byte counts as one).
std::string first_chars(std::string_view text, std::size_t max_chars);

}  // namespace tobrink::services::telemetry
