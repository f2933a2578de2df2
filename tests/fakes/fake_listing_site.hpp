// The public plan listing site, faked on 127.0.0.1: one listing page per state under
// /healthcare-insurance/healthcare/plan-information/plans/<year>/state/<code>/ and
// brochure files under /brochures/. A test sets what each path answers before the
// tool runs; every request's path is recorded.
//
//   FakeListingSite site;
//   site.set_page("id", {403, "text/html", "no"});
//   site.set_file("/brochures/A1.pdf", {200, "application/pdf", "%PDF-1.4 ..."});
//   ... run the tool with --listing-origin site.origin() ...
#pragma once
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace tobrink::testing {

class FakeListingSite {
 public:
  struct Answer {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::string location;      // sent as Location when not empty
    bool chunked = false;      // body sent without a Content-Length
  };

  static constexpr const char* kPagePrefix = "/healthcare-insurance/healthcare/plan-information/plans/";

  explicit FakeListingSite(int year = 2026) : year_(year) {}

  std::string origin() const { return server_.url(""); }
  std::string page_path(const std::string& state) const {
    return std::string(kPagePrefix) + std::to_string(year_) + "/state/" + state + "/";
  }

  void set_page(const std::string& state, Answer a) { set_file(page_path(state), std::move(a)); }
  void set_file(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> user_agents() const {
    std::lock_guard lock(mutex_);
    return user_agents_;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    user_agents_.clear();
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    Answer a;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.path);
      user_agents_.push_back(req.get_header_value("User-Agent"));
      auto it = answers_.find(req.path);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      a = it->second;
    }
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    if (a.chunked) {
      auto body = std::make_shared<std::string>(std::move(a.body));
      res.set_chunked_content_provider(a.content_type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        const size_t n = std::min<size_t>(65536, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
      return;
    }
    res.set_content(std::move(a.body), a.content_type);
  }

  int year_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_, user_agents_;
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
  }};
};

}  // namespace tobrink::testing
