#include "platform/net/capped_body.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace tobrink::platform::net {
namespace {

using tobrink::testing::Gate;
using tobrink::testing::LoopbackServer;

// Long enough for any loaded machine; only reached when something is broken.
constexpr std::chrono::seconds kWaitBound{10};

Bytes raw(std::string_view text) { return bytes_of(text); }

// Large enough that curl delivers it in many chunks and pauses in between.
const std::string& big_body() {
  static const std::string body = [] {
    std::string s(1 << 20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    return s;
  }();
  return body;
}

// Sends each piece as its own chunk of a chunked body.
httplib::Server::Handler chunked(std::vector<std::string> pieces) {
  return [pieces](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [pieces](size_t, httplib::DataSink& sink) {
      for (const auto& piece : pieces) {
        if (!sink.write(piece.data(), piece.size())) return false;
      }
      sink.done();
      return true;
    });
  };
}

class CappedBody : public ::testing::Test {
 protected:
  ~CappedBody() override { body_held_.open(); }

  Response get(std::string_view path, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.url = server_.url(path);
    auto response = send(request);
    if (!response) throw std::runtime_error(response.error());
    return std::move(*response);
  }

  Gate body_held_;
  std::atomic<bool> held_body_sent_{false};
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get("/fixed10", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789", "text/plain");
    });
    s.Get("/fixed11", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789A", "text/plain");
    });
    s.Get("/chunked-6-4", chunked({"abcdef", "ghij"}));
    s.Get("/chunked-6-5", chunked({"abcdef", "ghijk"}));
    s.Get("/empty", chunked({}));
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_body(), "application/octet-stream");
    });
    // States 11 bytes, then holds the body back until the test ends.
    s.Get("/held11", [this, held = body_held_.waiter()](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(11, "text/plain", [this, held](size_t, size_t, httplib::DataSink& sink) {
        held.wait_for(kWaitBound);
        held_body_sent_ = true;
        return sink.write("0123456789A", 11);
      });
    });
    // States 10 bytes, sends 5, then drops the connection.
    s.Get("/dropped", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(10, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("01234", 5);
        return false;
      });
    });
    s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xE9 ok", "text/plain");
    });
  }};
};

TEST_F(CappedBody, ReadsUpToTheCapAndNoFurther) {
  struct Case {
    const char* path;
    const char* method;
    std::uint64_t cap;
    std::expected<Bytes, std::string> want;
  };
  const Case cases[] = {
      {"/fixed10", "GET", 10, raw("0123456789")},
      {"/chunked-6-4", "GET", 10, raw("abcdefghij")},
      {"/chunked-6-5", "GET", 10,
       std::unexpected(std::string("response body exceeds 10 bytes (received 6 bytes before cap)"))},
      {"/fixed11", "GET", 10, std::unexpected(std::string("response body Content-Length 11 exceeds cap 10"))},
      // A HEAD answer's Content-Length describes a body that is not there.
      {"/fixed11", "HEAD", 10, Bytes{}},
      {"/empty", "GET", 0, Bytes{}},
      {"/big", "GET", big_body().size(), raw(big_body())},
      {"/fixed10", "GET", 0, std::unexpected(std::string("response body Content-Length 10 exceeds cap 0"))},
      {"/chunked-6-4", "GET", 5,
       std::unexpected(std::string("response body exceeds 5 bytes (received 0 bytes before cap)"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << " " << c.path << " cap " << c.cap);
    EXPECT_EQ(read_capped_body(get(c.path, c.method), c.cap), c.want);
  }
}

TEST_F(CappedBody, StatedLengthOverCapFailsBeforeTheBodyIsRead) {
  auto body = read_capped_body(get("/held11"), 10);
  EXPECT_EQ(body, std::unexpected(std::string("response body Content-Length 11 exceeds cap 10")));
  // The server was still holding every body byte back.
  EXPECT_FALSE(held_body_sent_);
}

TEST_F(CappedBody, DroppedConnectionIsAChunkReadError) {
  auto body = read_capped_body(get("/dropped"), 100);
  ASSERT_FALSE(body);
  const std::string prefix = "body chunk read: ";
  EXPECT_TRUE(body.error().starts_with(prefix)) << body.error();
  EXPECT_GT(body.error().size(), prefix.size()) << "curl's error text is missing";
}

TEST_F(CappedBody, TextReplacesInvalidUtf8AndPassesErrorsThrough) {
  EXPECT_EQ(read_capped_text(get("/latin1"), 100), "caf\uFFFD ok");
  EXPECT_EQ(read_capped_text(get("/chunked-6-5"), 10),
            std::unexpected(std::string("response body exceeds 10 bytes (received 6 bytes before cap)")));
}

TEST(FromUtf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xB0", "\u00E9\u20AC\U0001F4B0"},
      // A truncated sequence is one replacement, and the next byte starts afresh.
      {"Hello \xF0\x90\x80World", "Hello \uFFFDWorld"},
      {"\xE2\x82", "\uFFFD"},
      // Bytes that can never start or continue a sequence.
      {"\x80", "\uFFFD"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      // Overlong forms, surrogates and code points above U+10FFFF: one per byte.
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      // The Unicode standard's worked example (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const Case& c : cases) {
    Bytes in(c.in.begin(), c.in.end());
    EXPECT_EQ(from_utf8_lossy(in), c.want) << ::testing::PrintToString(std::string(c.in));
  }
}

TEST(SummarizeErrorBody, DescribesWithoutRepeatingContent) {
  struct Case {
    std::string_view body;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", "<13 bytes; json keys: [a, b]>"},
      {"[1,2]", "<5 bytes; non-object json>"},
      {"abc", "<3 bytes; non-json body>"},
      {R"({"error_type":7,"error_code":"rate_limited"})", "error_code=rate_limited"},
      {R"({"error_type":"auth","error_code":"expired","secret":"x"})", "error_type=auth error_code=expired"},
      {R"({"error_type":"a \"quoted\" type"})", R"(error_type=a "quoted" type)"},
      {"{}", "<2 bytes; json keys: []>"},
      {R"({"Z":1,"a":2,"_":3})", "<19 bytes; json keys: [Z, _, a]>"},
      {R"("error_type")", "<12 bytes; non-object json>"},
      {"", "<0 bytes; non-json body>"},
      {"{} {}", "<5 bytes; non-json body>"},
  };
  for (const Case& c : cases) {
    Bytes in(c.body.begin(), c.body.end());
    EXPECT_EQ(summarize_error_body(in), c.want) << c.body;
  }
}

}  // namespace
}  // namespace tobrink::platform::net
