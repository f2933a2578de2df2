// The one HTTP client every outside service goes through (AI Messages API, bank-link
// proxy, error-report uploads, update checks), over libcurl.
//
// `send` returns as soon as the final response headers are in; the body is then pulled
// chunk by chunk with `Response::next_chunk`, as the network delivers it. Both block the
// calling thread; run them on a runtime task. While a chunk waits for the reader, curl
// is paused, so a slow reader holds back the peer instead of buffering the body.
//
// Thread-safety: every request has its own curl handles, so any number of requests may
// run at once on different threads. One Response is used by one thread at a time; it
// may be moved between threads and destroyed at any point, mid-body included.
//
// Only http and https URLs are accepted; TLS peers are always verified; redirects are
// not followed (a 3xx is returned as it is); no Accept-Encoding is sent unless the
// caller adds one, so body bytes and Content-Length always agree.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tobrink::platform::net {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A zero `total` or `idle` switches that limit off; a zero `connect` leaves curl's own
// connect limit of 300 s.
struct Timeouts {
  // Until the connection (TLS included) is up.
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  // The whole exchange, body included, counted on the wall clock.
  std::chrono::milliseconds total{0};
  // Fails the transfer when it moves less than one byte per second for this long
  // while curl is waiting on the peer (time the reader keeps a chunk does not count).
  std::chrono::seconds idle{0};
};

struct FormPart {
  std::string name;
  Bytes data;
  std::optional<std::string> filename;      // sent as a file part when set
  std::optional<std::string> content_type;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order. Header names must be tokens; values must not hold CR, LF or NUL.
  std::vector<std::pair<std::string, std::string>> headers;
  // Raw body. Ignored when `form` is not empty.
  Bytes body;
  // When not empty the body is multipart/form-data made of these parts.
  std::vector<FormPart> form;
  Timeouts timeouts;
};

// Response header fields in arrival order; lookups ignore ASCII case.
class Headers {
 public:
  void add(std::string name, std::string value);
  // The first field of that name.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The next chunk of the body, std::nullopt at the end of the body, or curl's error text.
using ChunkResult = std::expected<std::optional<Bytes>, std::string>;

// A moved-from Response may only be destroyed or assigned to.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // The exact body length the response states: its Content-Length, unless the body is
  // chunked or the response carries no body (HEAD, 1xx, 204, 304).
  std::optional<std::uint64_t> content_length() const { return content_length_; }

  // Blocks until the next chunk arrives. After the end or an error, repeats it.
  ChunkResult next_chunk();

  struct Transfer;  // curl handles and the pending chunk; defined in client.cpp

 private:
  friend std::expected<Response, std::string> send(const Request& request);
  explicit Response(std::unique_ptr<Transfer> transfer);

  std::unique_ptr<Transfer> transfer_;
  int status_ = 0;
  Headers headers_;
  std::optional<std::uint64_t> content_length_;
};

// Sends the request and waits for the final response headers. A non-2xx status is a
// Response, not an error; the error text is for requests that got no response.
std::expected<Response, std::string> send(const Request& request);

}  // namespace tobrink::platform::net
