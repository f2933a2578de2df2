#include "platform/net/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace tobrink::platform::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::optional<ParsedUrl> parse_http_url(std::string_view text) {
  if (!(text.starts_with("https://") || text.starts_with("http://"))) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  ParsedUrl p;
  p.scheme = ascii_lower(*scheme);
  p.host = ascii_lower(*host);
  p.port = part(u.get(), CURLUPART_PORT);
  p.path = part(u.get(), CURLUPART_PATH).value_or("/");
  p.has_user = part(u.get(), CURLUPART_USER) || part(u.get(), CURLUPART_PASSWORD) || part(u.get(), CURLUPART_OPTIONS);
  p.has_query = part(u.get(), CURLUPART_QUERY) || part(u.get(), CURLUPART_FRAGMENT);
  p.normalized = p.scheme + "://" + p.host + (p.port ? ":" + *p.port : "") + p.path;
  return p;
}

bool is_loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

}  // namespace tobrink::platform::net
