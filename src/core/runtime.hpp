// The shared asynchronous runtime: one thread pool created on first use, whose threads
// start as tasks come (never more than the pool's size). A spawned task catches
// everything at its edge, so one failing task ends only itself.
#pragma once
#include <chrono>
#include <functional>

namespace tobrink::runtime {

// Runs fn on a worker; returns at once.
void spawn(std::function<void()> fn);
// Runs fn on a worker after the delay. At exit the pool is stopped and joined: a wait
// not yet over is dropped with fn never run, and a running fn is waited for, so
// what fn touches must outlive the pool or never be destroyed.
void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace tobrink::runtime
