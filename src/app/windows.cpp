/*
 * Describes the windows that run_app gives to the application context when it is built; visible is
 * set here for main alone.
 */
#include "app/windows.hpp"

#include "commands/window_commands.hpp"

namespace tobrink::app {

using platform::framework::WindowConfig;

std::vector<WindowConfig> declared_windows() {
  WindowConfig main;
  main.label = "main";
  main.title = "Tobrink";
  main.page = "index.html";
  main.width = 1400;
  main.height = 900;
  main.visible = true;

  WindowConfig unlock;
  unlock.label = "unlock";
  unlock.title = "Tobrink — Unlock";
  unlock.page = "unlock.html";
  unlock.width = 420;
  unlock.height = 280;
  unlock.resizable = false;
  unlock.decorations = false;
  unlock.always_on_top = true;
  // The permitted commands are listed in commands::unlock_window_commands, so a new call from the
  // unlock page has to be allowed there.
  unlock.allowed_commands = commands::unlock_window_commands();

  WindowConfig setup;
  setup.label = "setup";
  setup.title = "Tobrink — Setup";
  setup.page = "setup.html";
  setup.width = 720;
  setup.height = 640;
  setup.allowed_commands = commands::setup_window_commands();
  return {main, unlock, setup};
}

}  // namespace tobrink::app
