// A fake of the Messages API (and of the AI proxy in front of it) on 127.0.0.1. Each
// test starts its own. A request is checked before it is answered: the path, the
// version and content-type headers, the accept header of a streamed call, the user
// agent, and the x-api-key against the credential the test expects; a request that
// fails a check is answered 401 and noted in `violations()`. Every request is recorded
// (path, lower-case headers, body).
//
// Replies are scripted in order: a JSON reply with a status, or an event stream sent
// as the given chunks (each flushed on its own, so a chunk may end inside a
// character), optionally stalling before the end until the fake is destroyed.
//
//   FakeMessagesServer fake("sk-ant-…");
//   fake.reply(FakeMessagesServer::json_reply(200, FakeMessagesServer::text_message("Hi")));
//   fake.reply(FakeMessagesServer::stream({sse("message_start", …), …}));
//   endpoint url: fake.url()   (own key: base fake.base(); managed: fake.base() + "/proxy/")
#pragma once
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace tobrink::testing {

class FakeMessagesServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;  // JSON replies
    std::vector<std::string> chunks;  // event-stream replies (when not empty, or `stream`)
    bool stream = false;
    bool stall = false;  // holds the connection open after the chunks
    std::vector<std::pair<std::string, std::string>> headers;
  };

  struct Logged {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  // `credential` is the x-api-key every request must carry; `path_prefix` is put
  // before "/v1/messages" (a managed base URL with a path).
  explicit FakeMessagesServer(std::string credential, std::string path_prefix = "");
  ~FakeMessagesServer();
  FakeMessagesServer(const FakeMessagesServer&) = delete;
  FakeMessagesServer& operator=(const FakeMessagesServer&) = delete;

  // "http://127.0.0.1:<port>" and that with the prefix: the base URL a mode uses.
  std::string origin() const { return server_.url(""); }
  std::string base() const { return origin() + prefix_; }
  std::string url() const { return base() + "/v1/messages"; }

  void reply(Reply r);
  std::vector<Logged> requests() const;
  std::vector<std::string> violations() const;
  // Lets a stalled reply end (also done by the destructor).
  void release() { gate_.open(); }

  // ---- scripting helpers ----
  static Reply json_reply(int status, std::string body);
  static Reply stream(std::vector<std::string> chunks, bool stall = false);
  // One event block: "event: <name>\ndata: <data>\n\n" (with "\r\n" when crlf).
  static std::string sse(const std::string& event, const std::string& data, bool crlf = false);
  // A single-shot reply holding one text block.
  static std::string text_message(const std::string& text, const std::string& model = "claude-sonnet-4-6");
  // The events of a clean streamed answer, one event per chunk, the text cut into
  // deltas of about `delta_bytes` (never inside a character, as the API does).
  static std::vector<std::string> answer_events(const std::string& text, std::size_t delta_bytes,
                                                const std::string& model = "claude-sonnet-4-6",
                                                bool with_start = true);
  static std::string delta_event(const std::string& text);
  // The same bytes cut into chunks of `bytes` each, wherever that falls.
  static std::vector<std::string> rechunk(const std::vector<std::string>& events, std::size_t bytes);
  // The events joined `per_chunk` at a time.
  static std::vector<std::string> group(const std::vector<std::string>& events, std::size_t per_chunk);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  std::string credential_;
  std::string prefix_;
  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<Logged> log_;
  std::vector<std::string> violations_;
  Gate gate_;
  LoopbackServer server_;  // last: stops before what its handlers use goes away
};

}  // namespace tobrink::testing
