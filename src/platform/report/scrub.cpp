#include "platform/report/scrub.hpp"

#include <re2/re2.h>

#include <memory>

#include "core/programming_error.hpp"

namespace tobrink::platform::report {

namespace {

// The user-name segment ends at a slash, a backslash, a double quote or Unicode
// white space (RE2's \s is ASCII only, so the class spells White_Space out).
#define TOBRINK_NAME_SEGMENT R"([^\\/"\t\n\x0B\f\r\x{85}\pZ]+)"
constexpr const char* kUserPathPattern = R"(([A-Za-z]:)([\\/]+)Users([\\/]+))" TOBRINK_NAME_SEGMENT;
constexpr const char* kHomePathPattern = R"((/home)(/+))" TOBRINK_NAME_SEGMENT;
#undef TOBRINK_NAME_SEGMENT
// root's home "/root/" where it starts a path (not "/opt/root/"): the segment "root"
// is the user name.
constexpr const char* kRootHomePattern = R"((^|[^A-Za-z0-9._~/-])/root/)";
constexpr const char* kApiKeyPattern = R"(sk-ant-[A-Za-z0-9_-]{20,})";

constexpr const char* kUserPathReplacement = R"(\1\2Users\3<USER>)";
constexpr const char* kHomePathReplacement = R"(\1\2<USER>)";
constexpr const char* kRootHomeReplacement = R"(\1/<USER>/)";
constexpr const char* kApiKeyReplacement = "sk-ant-<REDACTED>";

constexpr const char* kUserPathStop = "userpath scrub regex is a valid literal";
constexpr const char* kHomePathStop = "homepath scrub regex is a valid literal";
constexpr const char* kRootHomeStop = "roothome scrub regex is a valid literal";
constexpr const char* kApiKeyStop = "anthropic-key scrub regex is a valid literal";

struct Patterns {
  std::unique_ptr<RE2> user_path;
  std::unique_ptr<RE2> home_path;
  std::unique_ptr<RE2> root_home;
  std::unique_ptr<RE2> api_key;
};

std::unique_ptr<RE2> compile(const char* pattern, const char* stop_text) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) throw ProgrammingError(stop_text);
  return re;
}

const Patterns& patterns() {
  static const Patterns p{compile(kUserPathPattern, kUserPathStop), compile(kHomePathPattern, kHomePathStop),
                          compile(kRootHomePattern, kRootHomeStop),
                          compile(kApiKeyPattern, kApiKeyStop)};
  return p;
}

bool needs_scrub(std::string_view text) {
  return text.find("\\Users\\") != std::string_view::npos || text.find("/Users/") != std::string_view::npos ||
         text.find("/home/") != std::string_view::npos || text.find("/root/") != std::string_view::npos ||
         text.find(kApiKeyPrefix) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> scrub_report_text(std::string_view text) {
  if (!needs_scrub(text)) return std::nullopt;
  const Patterns& p = patterns();
  std::string out(text);
  RE2::GlobalReplace(&out, *p.user_path, kUserPathReplacement);
  RE2::GlobalReplace(&out, *p.home_path, kHomePathReplacement);
  RE2::GlobalReplace(&out, *p.root_home, kRootHomeReplacement);
  RE2::GlobalReplace(&out, *p.api_key, kApiKeyReplacement);
  return out;
}

std::string scrubbed(std::string_view text) {
  auto s = scrub_report_text(text);
  return s ? std::move(*s) : std::string(text);
}

}  // namespace tobrink::platform::report
