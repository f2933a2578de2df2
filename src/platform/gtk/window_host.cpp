#include "platform/gtk/window_host.hpp"

#include <atomic>

namespace tobrink::platform::gtk {

namespace {
std::atomic<WindowHostStart> g_start{nullptr};
}  // namespace

void register_window_host(WindowHostStart start) { g_start.store(start); }

WindowHostStart registered_window_host() { return g_start.load(); }

}  // namespace tobrink::platform::gtk
