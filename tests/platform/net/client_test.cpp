/*
 * Runs the HTTP client against a real server on the loopback interface and checks both ends: what
 * the server received and what the caller got back. Each server test registers a handler, sends a
 * request, then reads the response whole or chunk by chunk. Handlers share state with the test
 * body through captured locals, guarded by a mutex or signalled through a gate. Those locals are
 * declared before the server, so they are destroyed after it and outlive any handler that still
 * refers to them. The last tests cover requests that must fail, with an error text instead of a
 * response.
 */
#include "platform/net/client.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "fakes/loopback_server.hpp"
#include "platform/net/capped_body.hpp"

namespace tobrink::platform::net {
namespace {

using tobrink::testing::Gate;
using tobrink::testing::LoopbackServer;

// Long enough for any loaded machine; only reached when something is broken.
constexpr std::chrono::seconds kBound{10};

// Copies by range, not as a C string, so zero bytes inside a body are kept.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Leaves body and form at their defaults, for tests that need only a URL, a method or headers.
Request request_for(std::string url, std::string method = "GET",
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

TEST(HttpClient, PostCarriesMethodHeadersAndBodyAndReturnsStatusAndHeaders) {
  struct Seen {
    std::string method, body, content_type, api_key;
    // Starts as true so that the final EXPECT_FALSE holds only if the handler ran and found no
    // such header.
    bool accept_encoding = true;
  };
  std::mutex mutex;
  Seen seen;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a server thread, so this write and the checks at the end of the test
        // take the same lock.
        std::lock_guard lock(mutex);
        seen = {req.method, req.body, req.get_header_value("Content-Type"),
                req.get_header_value("X-Api-Key"), req.has_header("Accept-Encoding")};
      }
      res.status = 201;
      res.set_header("X-Request-Id", "req-1");
      res.set_content(R"({"id":"m1"})", "application/json");
    });
  });

  Request request;
  request.method = "POST";
  request.url = server.url("/v1/messages");
  request.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "key-123"}};
  request.body = bytes_of(R"({"model":"m","stream":false})");
  auto response = send(request);
  ASSERT_TRUE(response) << response.error();

  EXPECT_EQ(response->status(), 201);
  // Names are looked up without regard to case: the server sets X-Request-Id and Content-Type, and
  // the lower-case and upper-case spellings find them.
  EXPECT_EQ(response->headers().get("x-request-id"), "req-1");
  EXPECT_EQ(response->headers().get("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(response->headers().get("X-Missing"), std::nullopt);
  // The JSON text {"id":"m1"} is 11 bytes long.
  EXPECT_EQ(response->content_length(), 11u);
  // The response is moved away here, so status and headers have to be checked first. The cap of
  // 1024 is far above the 11 bytes sent, so it does not come into play.
  auto body = read_capped_body(std::move(*response), 1024);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(text_of(*body), R"({"id":"m1"})");

  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"model":"m","stream":false})");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.api_key, "key-123");
  // Decoded bodies would no longer match their stated length.
  EXPECT_FALSE(seen.accept_encoding);
}

TEST(HttpClient, FormPartsArriveAsMultipart) {
  struct Part {
    std::string content, filename, content_type;
  };
  std::mutex mutex;
  // Each stays empty unless its part arrives, which tells a missing part from one with empty
  // content.
  std::optional<Part> meta, dump;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      if (req.has_file("meta")) {
        auto f = req.get_file_value("meta");
        meta = Part{f.content, f.filename, f.content_type};
      }
      if (req.has_file("dump")) {
        auto f = req.get_file_value("dump");
        dump = Part{f.content, f.filename, f.content_type};
      }
      res.status = 204;
    });
  });

  Request request;
  request.method = "POST";
  request.url = server.url("/upload");
  // One part has no file name and the other has one. The second also holds zero bytes and 0xFF, so
  // content treated as text or cut at a zero would show up.
  request.form = {
      {"meta", bytes_of(R"({"v":1})"), std::nullopt, "application/json"},
      {"dump", Bytes{0x00, 0x01, 0xFF, 0x00}, "crash.dmp", "application/octet-stream"},
  };
  auto response = send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 204);
  // A 204 reply carries no body and states no length, which must read as absent and not as 0.
  EXPECT_EQ(response->content_length(), std::nullopt);

  std::lock_guard lock(mutex);
  ASSERT_TRUE(meta && dump);
  EXPECT_EQ(meta->content, R"({"v":1})");
  EXPECT_EQ(meta->content_type, "application/json");
  // The length of 4 is needed because the literal begins with a zero byte; without it the expected
  // string would be empty.
  EXPECT_EQ(dump->content, std::string("\x00\x01\xFF\x00", 4));
  EXPECT_EQ(dump->filename, "crash.dmp");
  EXPECT_EQ(dump->content_type, "application/octet-stream");
}

TEST(HttpClient, ChunksArriveBeforeTheBodyEnds) {
  Gate second_chunk;
  LoopbackServer server([release = second_chunk.waiter()](httplib::Server& s) {
    s.Get("/events", [release](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [release](size_t, httplib::DataSink& sink) {
        sink.write("data: one\n\n", 11);
        // The wait is bounded so that the handler still finishes if the client side fails an
        // assertion and never opens the gate.
        release.wait_for(kBound);
        sink.write("data: two\n\n", 11);
        sink.done();
        return true;
      });
    });
  });

  auto response = send(request_for(server.url("/events")));
  ASSERT_TRUE(response) << response.error();
  // The server holds the rest back, so this chunk can only come from streaming.
  auto first = response->next_chunk();
  // Two levels are checked: an empty outer value is an error with a text, while an empty inner one
  // is the normal end of the body.
  ASSERT_TRUE(first && *first) << (first ? "end of body" : first.error());
  EXPECT_EQ(text_of(**first), "data: one\n\n");

  second_chunk.open();
  std::string rest;
  // Joins whatever arrives, because the remaining bytes may come in more than one chunk.
  for (;;) {
    auto chunk = response->next_chunk();
    ASSERT_TRUE(chunk) << chunk.error();
    if (!*chunk) break;
    rest += text_of(**chunk);
  }
  EXPECT_EQ(rest, "data: two\n\n");
  // The end repeats.
  auto again = response->next_chunk();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(HttpClient, ResponseDroppedMidBodyClosesTheConnection) {
  Gate server_saw_close;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream",
          [](size_t, httplib::DataSink& sink) {
            const std::string block(4096, 'x');
            // Keeps writing until the peer is gone and a write fails.
            return sink.write(block.data(), block.size());
          },
          [&](bool) { server_saw_close.open(); });
    });
  });

  // Lives outside the inner block, so the moved-from response is destroyed first. The read that
  // follows shows that its destructor leaves the transfer alone.
  std::optional<Response> moved;
  {
    auto response = send(request_for(server.url("/endless")));
    ASSERT_TRUE(response) << response.error();
    auto chunk = response->next_chunk();
    ASSERT_TRUE(chunk && *chunk);
    moved.emplace(std::move(*response));
  }
  // Still readable after the move.
  auto chunk = moved->next_chunk();
  ASSERT_TRUE(chunk && *chunk) << (chunk ? "end of body" : chunk.error());
  // Destroys the only response still holding the transfer, while the server is still writing.
  moved.reset();

  // The endless body ends only because the client closed its end.
  EXPECT_TRUE(server_saw_close.waiter().wait_for(kBound));
}

TEST(HttpClient, NoServerGivesTheConnectErrorText) {
  std::string url;
  {
    // Started only to obtain a port; once the block ends nothing listens there, so the URL is well
    // formed but the connection fails.
    LoopbackServer server([](httplib::Server&) {});
    url = server.url("/gone");
  }
  auto response = send(request_for(url));
  ASSERT_FALSE(response);
  // Leaves out the first letter so that both "Connect" and "connect" match.
  EXPECT_NE(response.error().find("onnect"), std::string::npos) << response.error();
}

TEST(HttpClient, RefusesWhatWouldBreakTheRequestApart) {
  struct Case {
    const char* name;
    Request request;
    const char* error;
  };
  // Each case spoils one piece of the request: a line break in a header value, a colon in a header
  // name, a space in the method.
  const Case cases[] = {
      {"header value with CRLF",
       request_for("http://127.0.0.1:1/", "GET", {{"X-A", "1\r\nX-Injected: 2"}}),
       "invalid request header"},
      {"header name with a colon", request_for("http://127.0.0.1:1/", "GET", {{"X-A:", "1"}}),
       "invalid request header"},
      {"method with a space", request_for("http://127.0.0.1:1/", "GET /x"), "invalid HTTP method"},
  };
  for (const Case& c : cases) {
    auto response = send(c.request);
    ASSERT_FALSE(response) << c.name;
    // Compares the whole text, so a mere failure to connect to the address would not pass as a
    // rejected request.
    EXPECT_EQ(response.error(), c.error) << c.name;
  }
  // Only web URLs: a settings value must not reach local files.
  auto file = send(request_for("file:///etc/passwd"));
  ASSERT_FALSE(file);
}

}  // namespace
}  // namespace tobrink::platform::net
