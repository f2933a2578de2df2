/*
 * Builds the content security policy of a page response and compares served pages with stored
 * ones. complete_page_policy parses the policy into directives, replaces the page's placeholders
 * by random numbers, adds these and the digests to script-src and style-src, and writes the
 * directives back as text. is_stored_page_with_nonces goes the other way, walking both pages in
 * step and accepting a run of digits where the stored one has a placeholder. The two must agree on
 * the nonce format, the plain decimal form of a 64-bit number.
 */
#include "platform/assets/csp.hpp"

#include <cstdint>
#include <vector>

#include "crypto/random.hpp"

namespace tobrink::platform::assets {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Splits at semicolons, then at white space: the first word of a part is the name, the others are
// its sources. Parts without a word, as between two semicolons, yield no directive.
std::vector<Directive> parse_policy(std::string_view text) {
  std::vector<Directive> out;
  std::size_t start = 0;
  // The last part sets end to text.size(), so start becomes one more than that and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    Directive d;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && is_space(part[i])) ++i;
      std::size_t j = i;
      while (j < part.size() && !is_space(part[j])) ++j;
      if (j > i) {
        if (d.name.empty()) d.name = std::string(part.substr(i, j - i));
        else d.sources.emplace_back(part.substr(i, j - i));
      }
      i = j;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 1;
  }
  return out;
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Finds a directive by its exact name or appends an empty one. The reference points into the
// vector, so it must not be used after another directive is added.
Directive& directive(std::vector<Directive>& directives, std::string_view name) {
  for (auto& d : directives)
    if (d.name == name) return d;
  directives.push_back({std::string(name), {}});
  return directives.back();
}

std::string fresh_nonce() {
  std::uint64_t n = 0;
  crypto::fill_system_random({reinterpret_cast<std::uint8_t*>(&n), sizeof n});
  return std::to_string(n);
}

// Replaces each occurrence of the placeholder by its own nonce; returns the nonces.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = page.find(placeholder, pos)) != std::string::npos) {
    nonces.push_back(fresh_nonce());
    page.replace(pos, placeholder.size(), nonces.back());
    // Resumes behind the inserted number, so replaced text is not searched again.
    pos += nonces.back().size();
  }
  return nonces;
}

constexpr std::size_t kNonceDigitsMax = 20;  // of a 64-bit number

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Each round matches the literal text up to the next placeholder, then one run of digits. With P
// as the placeholder, stored "a=P;" and served "a=123;" match "a=", consume 123, and then ";" must
// end both.
bool is_stored_page_with_nonces(std::string_view served, std::string_view stored) {
  // Both placeholders begin alike: the stored text between them is compared whole.
  constexpr std::string_view kCommonStart = "__TOBRINK_";
  static_assert(kScriptNoncePlaceholder.starts_with(kCommonStart) && kStyleNoncePlaceholder.starts_with(kCommonStart));
  std::size_t s = 0;  // in served
  std::size_t p = 0;  // in stored
  while (true) {
    std::size_t at = stored.find(kCommonStart, p);
    std::string_view placeholder;
    while (at != std::string_view::npos) {
      for (std::string_view candidate : {kScriptNoncePlaceholder, kStyleNoncePlaceholder})
        if (stored.substr(at, candidate.size()) == candidate) placeholder = candidate;
      if (!placeholder.empty()) break;
      // The common start alone is ordinary text. p stays where it was, so the literal compared
      // below includes it.
      at = stored.find(kCommonStart, at + 1);
    }
    const std::string_view literal = stored.substr(p, at == std::string_view::npos ? std::string_view::npos : at - p);
    if (served.substr(s, literal.size()) != literal) return false;
    s += literal.size();
    // No placeholder is left, so the literal ran to the end of stored and served must end there
    // too.
    if (placeholder.empty()) return s == served.size();
    p = at + placeholder.size();
    // The digit run below is greedy and would swallow a stored digit that follows the nonce, so
    // the two could not be told apart.
    if (p < stored.size() && is_digit(stored[p])) return false;
    const std::size_t digits_from = s;
    while (s < served.size() && is_digit(served[s])) ++s;
    if (s == digits_from || s - digits_from > kNonceDigitsMax) return false;
  }
}

bool is_https_origin(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (text.substr(0, scheme.size()) != scheme) return false;
  std::string_view rest = text.substr(scheme.size());
  if (rest.empty()) return false;
  std::size_t colon = rest.find(':');
  std::string_view host = rest.substr(0, colon);
  if (host.empty()) return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  if (colon == std::string_view::npos) return true;
  std::string_view port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string production_policy(std::optional<std::string_view> relay_origin) {
  std::string connect = "'self' ipc:";
  if (relay_origin && is_https_origin(*relay_origin)) {
    connect += ' ';
    connect += *relay_origin;
  }
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "font-src 'self' data:; connect-src " + connect +
         "; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'; "
         "worker-src 'none'; manifest-src 'self'";
}

CompletedPage complete_page_policy(std::string_view policy, std::string page,
                                   std::span<const std::string_view> script_digests,
                                   std::span<const std::string_view> page_digests) {
  std::vector<Directive> directives = parse_policy(policy);
  const std::vector<std::string> script_nonces = fill_nonces(page, kScriptNoncePlaceholder);
  // With nothing to add, the directive is not even looked up, so a policy without script-src does
  // not gain an empty one.
  if (!script_nonces.empty() || !script_digests.empty() || !page_digests.empty()) {
    Directive& d = directive(directives, "script-src");
    for (const auto& n : script_nonces) d.sources.push_back("'nonce-" + n + "'");
    for (auto digest : script_digests) d.sources.emplace_back(digest);
    for (auto digest : page_digests) d.sources.emplace_back(digest);
  }
  const std::vector<std::string> style_nonces = fill_nonces(page, kStyleNoncePlaceholder);
  if (!style_nonces.empty()) {
    Directive& d = directive(directives, "style-src");
    for (const auto& n : style_nonces) d.sources.push_back("'nonce-" + n + "'");
  }
  return {std::move(page), write_policy(directives)};
}

}  // namespace tobrink::platform::assets
