// Guarded<T>: a value behind a mutex, reached only through a lock guard. When a
// holder is unwound by an exception (a programming-error stop) while it holds the
// guard, the value is marked poisoned and every later lock() reports it.
// Thread-safe; the guard must not outlive the Guarded.
#pragma once
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace tobrink {

struct Poisoned {};

template <typename T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Guard(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the mutex is free; a poisoned value is released at once.
  std::expected<Guard, Poisoned> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return std::unexpected(Poisoned{});
    return Guard(this, std::move(l));
  }

  bool is_poisoned() {
    std::lock_guard<std::mutex> l(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace tobrink
