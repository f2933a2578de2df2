#include "fakes/messages_server.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tobrink::testing {

namespace {

constexpr const char* kWantVersion = "2023-06-01";
constexpr const char* kWantAgent = "Tobrink/1.0.1";
// Time for one chunk to leave on its own before the next is written.
constexpr std::chrono::milliseconds kChunkGap{2};
constexpr std::chrono::seconds kStallBound{30};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

FakeMessagesServer::FakeMessagesServer(std::string credential, std::string path_prefix)
    : credential_(std::move(credential)),
      prefix_(std::move(path_prefix)),
      server_([this](httplib::Server& s) {
        s.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
      }) {}

FakeMessagesServer::~FakeMessagesServer() { gate_.open(); }

void FakeMessagesServer::reply(Reply r) {
  std::lock_guard l(mutex_);
  replies_.push_back(std::move(r));
}

std::vector<FakeMessagesServer::Logged> FakeMessagesServer::requests() const {
  std::lock_guard l(mutex_);
  return log_;
}

std::vector<std::string> FakeMessagesServer::violations() const {
  std::lock_guard l(mutex_);
  return violations_;
}

void FakeMessagesServer::handle(const httplib::Request& req, httplib::Response& res) {
  Logged entry;
  entry.path = req.path;
  for (const auto& [k, v] : req.headers) entry.headers[lower(k)] = v;
  entry.body = req.body;
  const auto header = [&](const char* name) {
    auto it = entry.headers.find(name);
    return it == entry.headers.end() ? std::string() : it->second;
  };
  const bool wants_stream = header("accept") == "text/event-stream";
  std::vector<std::string> problems;
  if (req.path != prefix_ + "/v1/messages") problems.push_back("path " + req.path);
  if (header("anthropic-version") != kWantVersion) problems.push_back("anthropic-version");
  if (header("content-type") != "application/json") problems.push_back("content-type");
  if (header("user-agent") != kWantAgent) problems.push_back("user-agent");
  if (header("x-api-key") != credential_) problems.push_back("x-api-key");
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) problems.push_back("body is not a JSON object");
  else if (body.value("stream", false) != wants_stream) problems.push_back("stream flag and accept header disagree");

  std::optional<Reply> scripted;
  {
    std::lock_guard l(mutex_);
    log_.push_back(std::move(entry));
    for (auto& p : problems) violations_.push_back(p);
    if (problems.empty() && !replies_.empty()) {
      scripted = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  if (!problems.empty()) {
    res.status = 401;
    res.set_content(R"({"type":"error","error":{"type":"authentication_error","message":"rejected by fake"}})",
                    "application/json");
    return;
  }
  if (!scripted) {
    res.status = 404;
    res.set_content(R"({"type":"error","error":{"type":"not_found_error","message":"no reply scripted"}})",
                    "application/json");
    return;
  }
  res.status = scripted->status;
  for (const auto& [k, v] : scripted->headers) res.set_header(k, v);
  if (!scripted->stream && scripted->chunks.empty()) {
    res.set_content(scripted->body, "application/json");
    return;
  }
  auto chunks = std::make_shared<std::vector<std::string>>(std::move(scripted->chunks));
  const bool stall = scripted->stall;
  auto waiter = gate_.waiter();
  res.set_chunked_content_provider("text/event-stream", [chunks, stall, waiter](size_t, httplib::DataSink& sink) {
    for (const auto& c : *chunks) {
      if (!c.empty() && !sink.write(c.data(), c.size())) return false;
      std::this_thread::sleep_for(kChunkGap);
    }
    if (stall) {
      waiter.wait_for(kStallBound);
      return false;  // the stream never ends properly
    }
    sink.done();
    return true;
  });
}

FakeMessagesServer::Reply FakeMessagesServer::json_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeMessagesServer::Reply FakeMessagesServer::stream(std::vector<std::string> chunks, bool stall) {
  Reply r;
  r.stream = true;
  r.chunks = std::move(chunks);
  r.stall = stall;
  return r;
}

std::string FakeMessagesServer::sse(const std::string& event, const std::string& data, bool crlf) {
  const char* nl = crlf ? "\r\n" : "\n";
  return "event: " + event + nl + "data: " + data + nl + nl;
}

std::string FakeMessagesServer::text_message(const std::string& text, const std::string& model) {
  nlohmann::json j = {{"id", "msg_1"},
                      {"type", "message"},
                      {"role", "assistant"},
                      {"model", model},
                      {"content", {{{"type", "text"}, {"text", text}}}},
                      {"stop_reason", "end_turn"},
                      {"usage", {{"input_tokens", 12}, {"output_tokens", 34}}}};
  return j.dump();
}

std::string FakeMessagesServer::delta_event(const std::string& text) {
  nlohmann::json j = {{"type", "content_block_delta"},
                      {"index", 0},
                      {"delta", {{"type", "text_delta"}, {"text", text}}}};
  return sse("content_block_delta", j.dump());
}

std::vector<std::string> FakeMessagesServer::answer_events(const std::string& text, std::size_t delta_bytes,
                                                          const std::string& model, bool with_start) {
  std::vector<std::string> out;
  if (with_start) {
    nlohmann::json start = {{"type", "message_start"},
                            {"message", {{"id", "msg_s1"}, {"model", model}, {"usage", {{"input_tokens", 21}}}}}};
    out.push_back(sse("message_start", start.dump()));
  }
  out.push_back(sse("content_block_start", R"({"type":"content_block_start","index":0})"));
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = std::min(text.size(), i + std::max<std::size_t>(delta_bytes, 1));
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    out.push_back(delta_event(text.substr(i, end - i)));
    i = end;
  }
  out.push_back(sse("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":7}})"));
  out.push_back(sse("message_stop", R"({"type":"message_stop"})"));
  return out;
}

std::vector<std::string> FakeMessagesServer::rechunk(const std::vector<std::string>& events, std::size_t bytes) {
  std::string all;
  for (const auto& e : events) all += e;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size(); i += bytes) out.push_back(all.substr(i, bytes));
  return out;
}

std::vector<std::string> FakeMessagesServer::group(const std::vector<std::string>& events, std::size_t per_chunk) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i % per_chunk == 0) out.emplace_back();
    out.back() += events[i];
  }
  return out;
}

}  // namespace tobrink::testing
