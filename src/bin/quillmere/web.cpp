/*
 * Fetches pages from one listing site and follows redirects by hand, so that every address is
 * compared with that site before it is requested. resolve_listing_origin settles the site from the
 * option, the environment or the default; get_on_origin then checks each address with same_origin,
 * sends the request and turns a Location header into the next address with resolve_location.
 * Addresses are taken apart by curl's URL parser throughout, and scheme and host are lowercased
 * before they are compared.
 */
#include "bin/quillmere/web.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/text_case.hpp"
#include "platform/net/url.hpp"

namespace tobrink::quillmere {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Gives none when the address lacks the part, which callers use as a test for presence. curl
// allocates the text, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

struct Parts {
  std::string scheme, host, port;
};

// Scheme, host and port (the scheme's default when none is written) of an http(s)
// address, parsed by curl as the request will be.
std::optional<Parts> parts_of(CURLU* u) {
  auto scheme = part(u, CURLUPART_SCHEME);
  auto host = part(u, CURLUPART_HOST);
  auto port = part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  Parts p{core::ascii_lower(*scheme), core::ascii_lower(*host), *port};
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  return p;
}

std::optional<Parts> parse(std::string_view url) {
  Url u(curl_url());
  if (!u) return std::nullopt;
  // curl needs a null-terminated string, which a string_view doesn't promise.
  const std::string owned(url);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return parts_of(u.get());
}

// A code outside the table gets the placeholder text, so a message can be built for any status.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Other 3xx codes, such as 300 and 304, aren't followed and reach the caller as ordinary
// responses.
bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Ten redirects may be followed, so one call makes at most eleven requests, hops 0 to 10.
constexpr int kMaxRedirects = 10;

}  // namespace

std::optional<std::string> resolve_location(const std::string& current, std::string_view location) {
  Url u(curl_url());
  if (!u) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, current.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string owned(location);
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(u.get(), CURLUPART_URL);
}

std::expected<Origin, std::string> resolve_listing_origin(const std::optional<std::string>& option) {
  std::string text = option ? *option : std::string();
  // The environment is read only when the option is absent. An option given as empty text skips it
  // and takes the default below.
  if (!option)
    if (const char* env = std::getenv(kListingOriginEnv); env && *env) text = env;
  // The default is filled in before trailing slashes are cut, so a text made only of slashes
  // becomes empty and is refused by the scheme test.
  if (text.empty()) text = kDefaultListingOrigin;
  while (!text.empty() && text.back() == '/') text.pop_back();
  const auto refused = [&] {
    return std::unexpected(fmt::format(
        "listing origin must be https://<host>, or http:// on a loopback address, without path, query or user: {}",
        text));
  };
  if (!(text.starts_with("https://") || text.starts_with("http://"))) return refused();
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return refused();
  auto p = parts_of(u.get());
  if (!p) return refused();
  // curl reports "/" for an address without a path, so that value counts as no path below. A port
  // isn't tested and may be given.
  const auto path = part(u.get(), CURLUPART_PATH);
  if (part(u.get(), CURLUPART_USER) || part(u.get(), CURLUPART_PASSWORD) || part(u.get(), CURLUPART_QUERY) ||
      part(u.get(), CURLUPART_FRAGMENT) || (path && *path != "/"))
    return refused();
  if (p->scheme == "http" && !platform::net::is_loopback_host(p->host)) return refused();
  // The text is kept as written, less trailing slashes, for messages; the lowercased parts are
  // what same_origin compares.
  return Origin{text, p->scheme, p->host, p->port};
}

// Follows the same precedence as resolve_listing_origin: an option counts as given even when
// empty, an environment value only when it isn't empty.
bool listing_origin_given(const std::optional<std::string>& option) {
  if (option) return true;
  const char* env = std::getenv(kListingOriginEnv);
  return env && *env;
}

bool same_origin(std::string_view url, const Origin& origin) {
  auto p = parse(url);
  return p && p->scheme == origin.scheme && p->host == origin.host && p->port == origin.port;
}

// Line feeds and carriage returns matter most here, since they would end the header line and let
// the rest pass as another header. Tab, bytes from 0x80 up and an empty value are accepted.
bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string status_with_reason(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

// Any final status, 404 included, comes back as a response; the error side holds only off-site
// addresses, transport failures and redirects that can't be followed. The user agent isn't checked
// here, so callers must do that first.
std::expected<platform::net::Response, GetFailure> get_on_origin(const std::string& url, const Origin& origin,
                                                                 std::string_view user_agent,
                                                                 std::chrono::seconds total_limit) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    // Runs before each request, for the first address as well as for redirects, so a redirect from
    // https to http on the same host is refused too.
    if (!same_origin(current, origin))
      return std::unexpected(GetFailure{GetFailure::Kind::OffSite,
                                        fmt::format("{} is not on the listing site {}", current, origin.text)});
    platform::net::Request request;
    request.url = current;
    request.headers.emplace_back("User-Agent", std::string(user_agent));
    request.timeouts.connect = std::chrono::milliseconds(0);
    // The limit applies to each request separately, so a chain of redirects can take several times
    // as long.
    request.timeouts.total = total_limit;
    auto response = platform::net::send(request);
    if (!response) return std::unexpected(GetFailure{GetFailure::Kind::Transport, response.error()});
    if (!is_redirect(response->status())) return std::move(*response);
    const auto location = response->headers().get("Location");
    // A redirect without a Location leads nowhere, so the caller gets that response as it is.
    if (!location) return std::move(*response);
    // Tested only after another redirect has arrived, so a normal response on hop 10 is still
    // returned. The message names the first address, not the latest.
    if (hop == kMaxRedirects)
      return std::unexpected(GetFailure{GetFailure::Kind::Transport, fmt::format("too many redirects from {}", url)});
    auto next = resolve_location(current, *location);
    if (!next) return std::unexpected(GetFailure{GetFailure::Kind::Transport, fmt::format("unreadable redirect from {}", current)});
    current = std::move(*next);
  }
}

}  // namespace tobrink::quillmere
