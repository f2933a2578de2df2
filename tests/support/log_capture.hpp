// Collects the log events emitted while it lives.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace tobrink::testing {

class LogCapture {
 public:
  LogCapture() { id_ = log::add_listener(&LogCapture::on_event, this); }
  ~LogCapture() { log::remove_listener(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The first event with this message, or nullptr.
  const log::Event* find(std::string_view message) const {
    std::lock_guard lock(mu_);
    for (const auto& e : events_)
      if (e.message == message) return &e;
    return nullptr;
  }

 private:
  static void on_event(const log::Event& e, void* self) {
    auto* c = static_cast<LogCapture*>(self);
    std::lock_guard lock(c->mu_);
    c->events_.push_back(e);
  }
  int id_ = 0;
  mutable std::mutex mu_;
  std::vector<log::Event> events_;
};

}  // namespace tobrink::testing
