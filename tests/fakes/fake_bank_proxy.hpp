// A fake of the bank-link proxy on 127.0.0.1: per (method, path) a queue of scripted
// replies, a log of every request, and a hook run before each answer. Requests without
// a bearer credential are refused 401, as the real proxy does; an empty queue answers
// 404. While it lives, TOBRINK_PLAID_PROXY_URL points at it.
//
//   FakeBankProxy proxy;
//   proxy.reply("/accounts/get", {200, R"({"accounts":[]})"});
//   proxy.reply("/link/token/create", FakeBankProxy::Reply::action(FakeBankProxy::Action::redirect));
//   ... run the command ...
//   proxy.requests()[0].json["access_token"]
#pragma once
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace tobrink::testing {

class FakeBankProxy {
 public:
  enum class Action { none, redirect, body_over_cap, oversized_length, close_connection };

  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Action action = Action::none;
    static Reply make(Action a) { return {200, {}, {}, a}; }
  };

  struct Logged {
    std::string method, path, query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    nlohmann::json json;  // the parsed body, null when it is not JSON
  };

  static constexpr std::size_t kCap = 4 * 1024 * 1024;

  FakeBankProxy()
      : server_([this](httplib::Server& s) {
          s.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle("POST", req, res); });
          s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle("GET", req, res); });
        }) {
    const char* old = std::getenv("TOBRINK_PLAID_PROXY_URL");
    if (old) saved_env_ = old;
    ::setenv("TOBRINK_PLAID_PROXY_URL", base().c_str(), 1);
  }
  ~FakeBankProxy() {
    if (saved_env_) ::setenv("TOBRINK_PLAID_PROXY_URL", saved_env_->c_str(), 1);
    else ::unsetenv("TOBRINK_PLAID_PROXY_URL");
  }

  std::string base() const { return server_.url(""); }

  void reply(const std::string& path, Reply r, const std::string& method = "POST") {
    std::lock_guard l(mutex_);
    queues_[{method, path}].push_back(std::move(r));
  }
  // Runs on the server thread before the reply for that path is written.
  void before(const std::string& path, std::function<void()> hook) {
    std::lock_guard l(mutex_);
    hooks_[path] = std::move(hook);
  }

  std::vector<Logged> requests() const {
    std::lock_guard l(mutex_);
    return log_;
  }
  std::vector<Logged> requests_to(const std::string& path) const {
    std::vector<Logged> out;
    for (auto& r : requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

 private:
  void handle(const std::string& method, const httplib::Request& req, httplib::Response& res) {
    Logged entry;
    entry.method = method;
    entry.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) entry.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      std::string name = k;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      entry.headers[name] = v;
    }
    entry.body = req.body;
    entry.json = nlohmann::json::parse(req.body, nullptr, false);
    if (entry.json.is_discarded()) entry.json = nullptr;
    std::optional<Reply> scripted;
    std::function<void()> hook;
    {
      std::lock_guard l(mutex_);
      log_.push_back(entry);
      auto& q = queues_[{method, req.path}];
      if (!q.empty()) {
        scripted = std::move(q.front());
        q.pop_front();
      }
      if (auto it = hooks_.find(req.path); it != hooks_.end()) hook = it->second;
    }
    const auto auth = entry.headers.find("authorization");
    if (auth == entry.headers.end() || auth->second.size() <= 7 || auth->second.rfind("Bearer ", 0) != 0) {
      res.status = 401;
      res.set_content(R"({"error_type":"AUTH","error_code":"MISSING_CREDENTIAL"})", "application/json");
      return;
    }
    if (hook) hook();
    if (!scripted) {
      res.status = 404;
      res.set_content(R"({"error_code":"NOT_SCRIPTED"})", "application/json");
      return;
    }
    switch (scripted->action) {
      case Action::none:
        res.status = scripted->status;
        for (const auto& [k, v] : scripted->headers) res.set_header(k, v);
        res.set_content(scripted->body, "application/json");
        return;
      case Action::redirect:
        res.status = 302;
        res.set_header("Location", "http://127.0.0.1:1/elsewhere");
        return;
      case Action::body_over_cap:
        res.status = 200;
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
          std::string block(64 * 1024, ' ');
          for (std::size_t sent = 0; sent <= kCap; sent += block.size())
            if (!sink.write(block.data(), block.size())) return false;
          sink.done();
          return true;
        });
        return;
      case Action::oversized_length:
        res.status = 200;
        res.set_content_provider(kCap + 1, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      case Action::close_connection:
        res.status = 200;
        res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("{\"acc", 5);
          return false;  // drops the connection mid-body
        });
        return;
    }
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<Reply>> queues_;
  std::map<std::string, std::function<void()>> hooks_;
  std::vector<Logged> log_;
  std::optional<std::string> saved_env_;
  LoopbackServer server_;  // last: stops before what its handlers use goes away
};

}  // namespace tobrink::testing
