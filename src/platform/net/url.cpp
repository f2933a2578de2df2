/*
 * Splits an http or https address into its parts with libcurl's URL parser. parse_http_url()
 * fetches the library table, gives the text to one CURLU handle and reads each component back
 * through part(). A text curl rejects, or a library that did not load, gives an empty result.
 */
#include "platform/net/url.hpp"

#include <memory>

#include "core/text_case.hpp"
#include "platform/net/curl_library.hpp"

namespace tobrink::platform::net {

namespace {

// Carries the table because url_cleanup is a pointer bound at run time.
struct UrlDeleter {
  const CurlLibrary* curl;
  void operator()(CURLU* u) const { curl->url_cleanup(u); }
};

// An absent component and a failed read both give nullopt. The text is curl's allocation, so it is
// copied, then released with curl's own free.
std::optional<std::string> part(const CurlLibrary& curl, CURLU* u, CURLUPart which) {
  char* out = nullptr;
  if (curl.url_get(u, which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl.free(out);
  return text;
}

}  // namespace

std::optional<ParsedUrl> parse_http_url(std::string_view text) {
  if (!(text.starts_with("https://") || text.starts_with("http://"))) return std::nullopt;
  // Without libcurl no address is known to be one it would accept.
  const CurlLibrary* curl = curl_library();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl->url(), UrlDeleter{curl});
  if (!u) return std::nullopt;
  // url_set needs a terminating NUL, which a string_view does not promise.
  const std::string owned(text);
  if (curl->url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(*curl, u.get(), CURLUPART_SCHEME);
  auto host = part(*curl, u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  ParsedUrl p;
  p.scheme = core::ascii_lower(*scheme);
  p.host = core::ascii_lower(*host);
  p.port = part(*curl, u.get(), CURLUPART_PORT);
  p.path = part(*curl, u.get(), CURLUPART_PATH).value_or("/");
  p.has_user = part(*curl, u.get(), CURLUPART_USER) || part(*curl, u.get(), CURLUPART_PASSWORD) || part(*curl, u.get(), CURLUPART_OPTIONS);
  p.has_query = part(*curl, u.get(), CURLUPART_QUERY) || part(*curl, u.get(), CURLUPART_FRAGMENT);
  p.normalized = p.scheme + "://" + p.host + (p.port ? ":" + *p.port : "") + p.path;
  return p;
}

// Exact comparison, so the host must already be lower case, with IPv6 brackets, as ParsedUrl holds
// it.
bool is_loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

}  // namespace tobrink::platform::net
