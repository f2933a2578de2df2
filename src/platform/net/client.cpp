/*
 * Runs each HTTP exchange on curl handles of its own, driven by the calling thread. send checks
 * the request, configures a Transfer and alternates perform and wait until the final headers are
 * in; it then hands the Transfer to a Response, whose next_chunk continues the same cycle for the
 * body. Curl's callbacks run inside those calls and fill the Transfer's fields, so they need no
 * lock. The body passes through a single slot, and curl is paused when more data arrives before
 * the slot is emptied.
 */
#include "platform/net/client.hpp"

#include <charconv>

#include "platform/net/curl_library.hpp"

namespace tobrink::platform::net {

namespace {

constexpr const char* kInvalidMethod = "invalid HTTP method";
constexpr const char* kInvalidHeader = "invalid request header";
constexpr const char* kCurlSetupFailed = "could not set up the HTTP transfer";
constexpr const char* kAllowedProtocols = "http,https";
// How long one wait on the sockets may last before curl is asked again; curl's own
// timers shorten it when they are due sooner.
constexpr int kPollMillis = 1000;

// Independent of the locale, so header names compare the same everywhere.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// CR or LF would end the header line early, and NUL would cut it short where it is passed as a C
// string. The length 3 is given because the literal itself holds a NUL.
bool is_safe_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Line ends are stripped only at the back, where curl's header lines carry them. The result is a
// view into the caller's memory.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool has_header(const Request& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    if (equals_ignore_case(n, name)) return true;
  }
  return false;
}

}  // namespace

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

// The view points into the stored entry, so it is good only until the next add or the end of this
// object.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (equals_ignore_case(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : entries_) {
    if (equals_ignore_case(n, name)) out.emplace_back(v);
  }
  return out;
}

// Owns what curl uses during one exchange. Curl is given the address of this object and of its
// error buffer, so it must not move or be copied; it lives behind a unique_ptr, which lets the
// Response move freely.
struct Response::Transfer {
  const CurlLibrary& curl;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  // Set once the easy handle has joined the multi handle; only then may the destructor take it
  // out.
  bool attached = false;
  // Filled by curl with details of a failure; an empty string means there are none.
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Fields of the response being received; reset by every status line so that only
  // the final response's fields remain (after 100 Continue, for instance).
  std::vector<std::pair<std::string, std::string>> fields;
  // Ends the wait in send, and makes on_header ignore whatever header lines follow.
  bool headers_done = false;

  // At most one chunk waits here; curl is paused while it does.
  Bytes pending;
  // Set when on_body turns data away; curl keeps that data and offers it again after resume.
  bool paused = false;

  // Set on success and failure alike, and error tells them apart. A last chunk may still be
  // pending at that point.
  bool done = false;
  std::optional<std::string> error;

  explicit Transfer(const CurlLibrary& library) : curl(library) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle leaves the multi handle before either is cleaned up. The header list and form
  // go last, because the easy handle refers to them until its own cleanup. This also runs for
  // half-built transfers, hence the checks.
  ~Transfer() {
    if (attached) curl.multi_remove_handle(multi, easy);
    if (easy != nullptr) curl.easy_cleanup(easy);
    if (multi != nullptr) curl.multi_cleanup(multi);
    curl.slist_free_all(header_list);
    curl.mime_free(mime);
  }

  void fail(std::string text) {
    done = true;
    error = std::move(text);
  }

  // Prefers the buffer's specific text to the general description of the code.
  std::string curl_error(CURLcode code) const {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl.easy_strerror(code);
  }

  // Lets curl do whatever it can without waiting, then notes a finished transfer.
  void perform() {
    int running = 0;
    CURLMcode mc = curl.multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      fail(curl.multi_strerror(mc));
      return;
    }
    int left = 0;
    // The end of a transfer is reported only through this queue, so it is emptied after every
    // perform.
    while (CURLMsg* msg = curl.multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy) continue;
      done = true;
      if (msg->data.result != CURLE_OK) error = curl_error(msg->data.result);
    }
  }

  // Running into the time limit is no error; the caller simply performs again.
  void wait() {
    CURLMcode mc = curl.multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
    if (mc != CURLM_OK) fail(curl.multi_strerror(mc));
  }

  void resume() {
    if (!paused) return;
    // Cleared before the call below, because on_body may run inside it and set the flag again.
    // Clearing it afterwards would lose that second pause.
    paused = false;
    // May hand over curl's held-back data to on_body at once.
    CURLcode code = curl.easy_pause(easy, CURLPAUSE_CONT);
    // An error already noted is kept, not overwritten.
    if (code != CURLE_OK && !done) fail(curl_error(code));
  }

  // Takes a chunk whole or not at all: a return value other than the length or the pause code
  // makes curl abort the transfer.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t length = size * count;
    // An empty pending means that no chunk waits, so empty data is not stored. 0 equals the length
    // here and counts as success.
    if (length == 0) return 0;
    if (!self->pending.empty()) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->pending.assign(data, data + length);
    return length;
  }

  // Curl calls this once for each header line. Every path returns the full length, since another
  // count would fail the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (self->headers_done) return length;  // trailers
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      self->fields.clear();
      return length;
    }
    std::string_view content = trim(line);
    // A blank line closes a header block; the status code decides whether it was the final one.
    if (content.empty()) {
      long code = 0;
      self->curl.easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim 1xx response is followed by another status line.
      if (code >= 200) self->headers_done = true;
      return length;
    }
    // Looks at the raw line, because trim has already removed the leading space from content.
    if (line.front() == ' ' || line.front() == '\t') {
      // Obsolete line folding: continues the previous field's value.
      if (!self->fields.empty()) self->fields.back().second.append(" ").append(content);
      return length;
    }
    // A line without a colon is skipped and does not fail the response. The split is at the first
    // colon, so "Name: a:b" keeps "a:b" as its value.
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return length;
    self->fields.emplace_back(std::string(trim(content.substr(0, colon))),
                              std::string(trim(content.substr(colon + 1))));
    return length;
  }
};

namespace {

// These responses may state a length for a body that is never sent, so stated_length must not
// believe it.
bool has_no_body(const Request& request, int status) {
  return equals_ignore_case(request.method, "HEAD") || (status >= 100 && status < 200) ||
         status == 204 || status == 304;
}

// The whole trimmed text must be one number: "12a", "-1", an empty part and a value beyond 64 bits
// all give nullopt.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The length the response states exactly, if it does: every Content-Length field
// agrees, and nothing (chunked coding, a bodiless response) overrides it.
std::optional<std::uint64_t> stated_length(const Request& request, int status,
                                           const Headers& headers) {
  if (has_no_body(request, status)) return std::nullopt;
  if (headers.get("Transfer-Encoding")) return std::nullopt;
  std::optional<std::uint64_t> length;
  for (std::string_view field : headers.get_all("Content-Length")) {
    // A repeated length may also arrive folded into one field: "10, 10".
    std::size_t start = 0;
    // The equal case matters for a trailing comma: "10," yields a last empty part, which makes the
    // length unknown.
    while (start <= field.size()) {
      std::size_t comma = field.find(',', start);
      std::string_view part = field.substr(start, comma == std::string_view::npos ? field.npos : comma - start);
      auto value = parse_length(part);
      // "10, 10" gives 10, while "10, 12" gives nullopt and the body is read as one of unknown
      // length.
      if (!value || (length && *length != *value)) return std::nullopt;
      length = value;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return length;
}

// The value goes through a variadic call without conversion, so its type must be exactly what curl
// expects: long for numeric options, hence 1L and the casts.
template <typename T>
bool set(const Response::Transfer& t, CURLoption option, T value) {
  return t.curl.easy_setopt(t.easy, option, value) == CURLE_OK;
}

// Everything but the handles' creation; false when curl refused an option.
bool configure(Response::Transfer& t, const Request& request) {
  const CurlLibrary& curl = t.curl;
  // The chain stops at the first refused option. Signals are off because transfers may run on
  // several threads. A proxy's CONNECT headers are kept from on_header, which would take them for
  // the response's own. HTTP/2 is tried over TLS only; plain http stays at 1.1.
  bool ok = set(t, CURLOPT_URL, request.url.c_str()) &&
            set(t, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) &&
            set(t, CURLOPT_NOSIGNAL, 1L) &&
            set(t, CURLOPT_ERRORBUFFER, t.error_buffer) &&
            set(t, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)) &&
            set(t, CURLOPT_FOLLOWLOCATION, 0L) &&
            set(t, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            set(t, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body) &&
            set(t, CURLOPT_WRITEDATA, &t) &&
            set(t, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header) &&
            set(t, CURLOPT_HEADERDATA, &t) &&
            set(t, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count())) &&
            set(t, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
  if (!ok) return false;
  // Curl counts this limit in whole seconds, unlike the two above.
  if (request.timeouts.idle.count() > 0) {
    ok = set(t, CURLOPT_LOW_SPEED_LIMIT, 1L) &&
         set(t, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeouts.idle.count()));
    if (!ok) return false;
  }

  const std::string& method = request.method;
  // POST, PUT and PATCH count as having a body even when it is empty, so they go out with a length
  // of zero.
  bool with_body = !request.form.empty() || !request.body.empty() ||
                   equals_ignore_case(method, "POST") || equals_ignore_case(method, "PUT") ||
                   equals_ignore_case(method, "PATCH");
  // Tested first, so a form or raw body given with HEAD is not attached.
  if (equals_ignore_case(method, "HEAD")) {
    ok = set(t, CURLOPT_NOBODY, 1L);
  } else if (!request.form.empty()) {
    // Stored in the Transfer at once, so that its destructor frees the form on each early return
    // below.
    t.mime = curl.mime_init(t.easy);
    if (t.mime == nullptr) return false;
    for (const FormPart& part : request.form) {
      curl_mimepart* p = curl.mime_addpart(t.mime);
      if (p == nullptr) return false;
      if (curl.mime_name(p, part.name.c_str()) != CURLE_OK) return false;
      if (curl.mime_data(p, reinterpret_cast<const char*>(part.data.data()), part.data.size()) != CURLE_OK)
        return false;
      if (part.filename && curl.mime_filename(p, part.filename->c_str()) != CURLE_OK) return false;
      if (part.content_type && curl.mime_type(p, part.content_type->c_str()) != CURLE_OK) return false;
    }
    ok = set(t, CURLOPT_MIMEPOST, t.mime);
  } else if (with_body) {
    // The size must be set before the copy: curl copies that many bytes at once, and without it
    // would stop at the first NUL. An empty body passes "" because an empty vector's data() may be
    // null.
    ok = set(t, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
         set(t, CURLOPT_COPYPOSTFIELDS, request.body.empty()
                                            ? ""
                                            : reinterpret_cast<const char*>(request.body.data()));
  } else {
    ok = set(t, CURLOPT_HTTPGET, 1L);
  }
  if (!ok) return false;
  // curl sends POST for a body and GET without one; any other verb goes on the request
  // line as given.
  std::string_view implied = equals_ignore_case(method, "HEAD") ? "HEAD" : with_body ? "POST" : "GET";
  // DELETE without a body differs from the implied GET and is set here, as is PUT, where POST is
  // implied. "post" matches POST and goes out in curl's own spelling.
  if (!equals_ignore_case(method, implied)) {
    if (!set(t, CURLOPT_CUSTOMREQUEST, method.c_str())) return false;
  }

  // On failure curl returns null and leaves the old list intact, so the head is replaced only on
  // success and the list can still be freed.
  auto append = [&t, &curl](const std::string& line) {
    curl_slist* next = curl.slist_append(t.header_list, line.c_str());
    if (next == nullptr) return false;
    t.header_list = next;
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    // curl drops a field written "Name:"; "Name;" is its way to send an empty one.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return false;
  }
  // curl would otherwise add a form-urlencoded type to raw bodies and wait for
  // "100 Continue" before larger uploads.
  if (with_body && request.form.empty() && !has_header(request, "Content-Type")) {
    // A name with a bare colon removes curl's own field. Forms are left out, since their type must
    // carry the boundary curl chooses.
    if (!append("Content-Type:")) return false;
  }
  if (with_body && !has_header(request, "Expect")) {
    if (!append("Expect:")) return false;
  }
  // Curl keeps the pointer and does not copy the list, so the Transfer holds it until the handle
  // is gone.
  return set(t, CURLOPT_HTTPHEADER, t.header_list);
}

}  // namespace

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// The moves and the destructor are defined here because unique_ptr can delete a Transfer only
// where that type is complete.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

// The order of the checks matters: a waiting chunk first, then a pause, then the end, and the
// network only when none of these applies.
ChunkResult Response::next_chunk() {
  Transfer& t = *transfer_;
  bool first = true;
  for (;;) {
    if (!t.pending.empty()) {
      // The slot is emptied before resume, which may run on_body at once; a chunk still lying
      // there would only pause curl again.
      Bytes chunk = std::move(t.pending);
      t.pending.clear();
      t.resume();
      return chunk;
    }
    if (t.paused) {
      t.resume();
      continue;
    }
    // Comes after the pending check, so data that arrived together with the end or a failure is
    // delivered first. Neither field is reset, so later calls get the same answer.
    if (t.done) {
      if (t.error) return std::unexpected(*t.error);
      return std::optional<Bytes>{};
    }
    // The first round skips the wait, since curl may have work it can do immediately.
    if (!first) t.wait();
    first = false;
    if (!t.done) t.perform();
  }
}

// Method and headers are checked before curl is touched, so a bad request opens no connection.
// Every early return after that leaves the cleanup to the Transfer's destructor.
std::expected<Response, std::string> send(const Request& request) {
  if (!is_token(request.method)) return std::unexpected(std::string(kInvalidMethod));
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_safe_value(value)) return std::unexpected(std::string(kInvalidHeader));
  }
  const CurlLibrary* curl = curl_library();
  if (!curl) return std::unexpected(curl_library_error());

  auto t = std::make_unique<Response::Transfer>(*curl);
  t->easy = curl->easy_init();
  t->multi = curl->multi_init();
  if (t->easy == nullptr || t->multi == nullptr || !configure(*t, request)) {
    if (t->error_buffer[0] != '\0') return std::unexpected(std::string(t->error_buffer));
    return std::unexpected(std::string(kCurlSetupFailed));
  }
  if (curl->multi_add_handle(t->multi, t->easy) != CURLM_OK) {
    return std::unexpected(std::string(kCurlSetupFailed));
  }
  t->attached = true;

  // Body data may arrive in the same call as the last header; it stays in the slot for next_chunk.
  t->perform();
  while (!t->headers_done && !t->done) {
    t->wait();
    if (!t->done) t->perform();
  }
  // A failure after the headers belongs to the body and is reported by next_chunk.
  if (!t->headers_done && t->error) return std::unexpected(*t->error);

  long code = 0;
  curl->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  Headers headers;
  for (auto& [name, value] : t->fields) headers.add(std::move(name), std::move(value));
  t->fields.clear();
  // t is null from here on. The Transfer itself keeps its address, so the pointers curl holds stay
  // good.
  Response response(std::move(t));
  response.status_ = static_cast<int>(code);
  response.headers_ = std::move(headers);
  // Worked out last, as it needs the final status and headers.
  response.content_length_ = stated_length(request, response.status_, response.headers_);
  return response;
}

}  // namespace tobrink::platform::net
