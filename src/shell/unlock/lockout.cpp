#include "shell/unlock/lockout.hpp"

#include <array>
#include <cerrno>

#include <date/date.h>

#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "core/private_files.hpp"
#include "crypto/primitives.hpp"
#include "shell/unlock/mac_keys.hpp"

namespace tobrink::shell::unlock {

namespace {

constexpr std::array<std::uint32_t, 5> kDelays = {30, 120, 600, 3'600, 86'400};

// n digits at s[pos], or nothing.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

json::Value state_value(const LockoutState& s) {
  return json::ObjectWriter{}
      .field("attempts", s.attempts)
      .field("last_attempt_at", s.last_attempt_at)
      .field("lockout_until", s.lockout_until)
      .done();
}

constexpr auto lockout_state_fields = [](auto& x, auto& f) {
  f.required("attempts", x.attempts);
  f.optional("last_attempt_at", x.last_attempt_at);
  f.optional("lockout_until", x.lockout_until);
};

json::Status read_state(json::Input in, LockoutState& out) {
  return json::read_fields(in, out, "LockoutState", lockout_state_fields);
}

}  // namespace

std::string time_text(core::TimePoint instant) { return core::format_rfc3339_offset(instant); }

std::optional<core::TimePoint> parse_time_text(std::string_view s) {
  using namespace std::chrono;
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const date::year_month_day ymd{date::year(*year), date::month(unsigned(*month)), date::day(unsigned(*day))};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (std::size_t n = pos - start; n < 9; ++n) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset_minutes = (s[pos] == '-' ? -1 : 1) * (*oh * 60 + *om);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const auto t = date::sys_days(ymd) + hours(*hour) + minutes(*minute) + seconds(*second) + nanoseconds(nanos) -
                 minutes(offset_minutes);
  return time_point_cast<system_clock::duration>(t);
}

std::uint32_t lockout_delay_seconds(std::uint32_t failures) {
  if (failures < 4) return 0;
  return kDelays[std::min<std::uint32_t>(failures - 4, 4)];
}

std::optional<std::string> lockout_until_for(std::uint32_t failures, core::TimePoint now) {
  if (failures < 4) return std::nullopt;
  return time_text(now + std::chrono::seconds(lockout_delay_seconds(failures)));
}

Remaining lockout_remaining(const LockoutState& state, core::TimePoint now) {
  if (!state.lockout_until) return {};
  auto until = parse_time_text(*state.lockout_until);
  if (!until || *until <= now) return {};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count();
  if (ms <= 0) return {};
  return {static_cast<std::uint64_t>((ms + 999) / 1000), true};
}

std::string lockout_state_json(const LockoutState& state) { return json::dump(state_value(state)); }

std::string lockout_mac_hex(std::span<const std::uint8_t> master_key, const LockoutState& state) {
  const auto key = mac_key(master_key, kLockoutMacLabel);
  return crypto::hex_encode(crypto::hmac_sha256(key.view(), crypto::as_bytes(lockout_state_json(state))));
}

std::string lockout_file_text(std::span<const std::uint8_t> master_key, const LockoutState& state) {
  auto text_or_null = [](const std::optional<std::string>& t) { return json::dump(json::to_value(t)); };
  std::string out = "{\n  \"state\": {\n";
  out += "    \"attempts\": " + std::to_string(state.attempts) + ",\n";
  out += "    \"last_attempt_at\": " + text_or_null(state.last_attempt_at) + ",\n";
  out += "    \"lockout_until\": " + text_or_null(state.lockout_until) + "\n";
  out += "  },\n  \"hmac\": " + json::dump(json::Value(lockout_mac_hex(master_key, state))) + "\n}";
  return out;
}

std::expected<LockoutState, LockoutTampered> load_lockout_state(std::span<const std::uint8_t> master_key) {
  auto text = core::read_whole_file(core::data_file_path(kLockoutFile));
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return LockoutState{};
    return std::unexpected(LockoutTampered{"read failed: " + text.error().message()});
  }
  auto parsed = json::parse(*text);
  if (!parsed) return std::unexpected(LockoutTampered{parsed.error().message});
  if (!parsed->is_object()) return std::unexpected(LockoutTampered{"not an object"});
  const json::Value* state = parsed->find("state");
  const json::Value* hmac = parsed->find("hmac");
  if (!state || !hmac || parsed->size() != 2) return std::unexpected(LockoutTampered{"unexpected top-level keys"});
  LockoutState out;
  if (auto r = read_state(*state, out); !r) return std::unexpected(LockoutTampered{r.error().message});
  if (!hmac->is_string()) return std::unexpected(LockoutTampered{"hmac is not text"});
  const std::string expected = lockout_mac_hex(master_key, out);
  const std::string& stored = hmac->as_string();
  if (!crypto::constant_time_equal(crypto::as_bytes(stored), crypto::as_bytes(expected)))
    return std::unexpected(LockoutTampered{"hmac mismatch"});
  return out;
}

std::expected<void, std::string> save_lockout_state(std::span<const std::uint8_t> master_key, const LockoutState& state) {
  if (auto dir = core::ensure_data_dir(); !dir) return std::unexpected(dir.error().message());
  if (auto w = core::write_file_atomic(core::data_file_path(kLockoutFile), lockout_file_text(master_key, state)); !w)
    return std::unexpected(w.error().message());
  return {};
}

}  // namespace tobrink::shell::unlock
