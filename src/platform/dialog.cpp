/*
 * Holds one process-wide error-dialog callback and falls back to standard error while none is set.
 */
#include "platform/dialog.hpp"

#include <cstdio>
#include <mutex>

namespace tobrink::platform {

namespace {
std::mutex g_mutex;
ErrorDialog g_dialog;
}  // namespace

void set_error_dialog(ErrorDialog dialog) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_dialog = std::move(dialog);
}

void show_error_dialog(const std::string& caption, const std::string& text) {
  ErrorDialog dialog;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    // Copied so the callback runs unlocked: it may block or call set_error_dialog without
    // deadlock.
    dialog = g_dialog;
  }
  if (dialog) {
    dialog(caption, text);
    return;
  }
  std::fprintf(stderr, "%s\n\n%s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace tobrink::platform
