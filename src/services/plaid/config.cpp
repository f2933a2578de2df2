#include "services/plaid/config.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "core/log.hpp"
#include "core/utf8.hpp"
#include "services/plaid/build_settings.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with_subdomain_of(std::string_view host, std::string_view domain, bool bare_allowed) {
  if (domain.empty()) return false;
  const std::string d = ascii_lower(domain);
  if (bare_allowed && host == d) return true;
  return host.size() > d.size() + 1 && host.ends_with(d) && host[host.size() - d.size() - 1] == '.';
}

struct Parsed {
  std::string scheme;
  std::string host;  // lower case; IPv6 with its brackets
  std::optional<std::string> port;
  bool has_user = false;    // user information
  bool has_query = false;   // a query or a fragment
};

// Only http and https, parsed by curl; nullopt when curl refuses the text.
std::optional<Parsed> parse(std::string_view text) {
  if (!(text.starts_with("https://") || text.starts_with("http://"))) return std::nullopt;
  Url u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Parsed p;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  p.scheme = ascii_lower(*scheme);
  p.host = ascii_lower(*host);
  p.port = part(u.get(), CURLUPART_PORT);
  p.has_user = part(u.get(), CURLUPART_USER) || part(u.get(), CURLUPART_PASSWORD) ||
               part(u.get(), CURLUPART_OPTIONS);
  p.has_query = part(u.get(), CURLUPART_QUERY) || part(u.get(), CURLUPART_FRAGMENT);
  return p;
}

// Scheme, host and port of a refused value, never its user information, path or query.
std::string attempted(std::string_view text, const std::optional<Parsed>& p) {
  if (p) return p->scheme + "://" + p->host + (p->port ? ":" + *p->port : "");
  const auto sep = text.find("://");
  std::string_view scheme = sep == std::string_view::npos ? std::string_view() : text.substr(0, sep);
  std::string_view rest = sep == std::string_view::npos ? text : text.substr(sep + 3);
  rest = rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#\\")));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return (scheme.empty() ? std::string() : std::string(scheme) + "://") + std::string(rest);
}

bool is_loopback(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

}  // namespace

std::string resolve_proxy_base_url(std::string_view raw, std::string_view default_url,
                                   std::string_view operator_domain) {
  std::string value = transactions::trim_white_space(raw);
  while (!value.empty() && value.back() == '/') value.pop_back();
  if (value.empty()) return std::string(default_url);
  std::optional<Parsed> p;
  bool allowed = false;
  if (value.find('\\') == std::string::npos) {
    p = parse(value);
    if (p && !p->has_user && !p->has_query)
      allowed = is_loopback(p->host) || (p->scheme == "https" && ends_with_subdomain_of(p->host, operator_domain, false));
  }
  if (allowed) return value;
  log::warn(kConfigTarget, kProxyUrlRejected, {{"attempted", attempted(value, p)}});
  return std::string(default_url);
}

std::string plaid_proxy_base_url() {
  const char* env = std::getenv(kProxyUrlEnv);
  std::string_view raw = env ? std::string_view(env) : std::string_view();
  if (!core::is_valid_utf8(raw)) raw = {};
  std::string fallback = build::kDefaultProxyUrl;
  while (!fallback.empty() && fallback.back() == '/') fallback.pop_back();
  return resolve_proxy_base_url(raw, fallback, build::kOperatorDomain);
}

bool is_hosted_link_url(std::string_view url, std::string_view domain) {
  if (url.find('\\') != std::string_view::npos) return false;
  auto p = parse(url);
  if (!p || p->scheme != "https" || p->has_user) return false;
  return ends_with_subdomain_of(p->host, domain, true);
}

bool is_hosted_link_url(std::string_view url) { return is_hosted_link_url(url, build::kHostedLinkDomain); }

}  // namespace tobrink::services::plaid
