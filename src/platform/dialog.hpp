// The blocking error dialog of a failed start. The desktop program installs its GTK
// form; without one (console tools, tests, no display) the text goes to standard error.
#pragma once
#include <functional>
#include <string>

namespace tobrink::platform {

using ErrorDialog = std::function<void(const std::string& caption, const std::string& text)>;

void set_error_dialog(ErrorDialog dialog);
// Returns when the user has closed it.
void show_error_dialog(const std::string& caption, const std::string& text);

}  // namespace tobrink::platform
