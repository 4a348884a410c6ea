// The host's spine: start-up, the setup hook and the window-event listener.
#pragma once

#include <optional>
#include <string>

#include "shell/app.hpp"

namespace quorel::host {

// Backend options taken from the command line.
struct LaunchOptions {
  std::string data_dir;     // --data-dir DIR: where the web views keep their storage
  bool automation = false;  // --automation: let WebKitWebDriver drive the windows
};

LaunchOptions parse_launch_options(int argc, char** argv);

// Builds and runs the application; ends the process. Defined in the executable's main.cpp.
[[noreturn]] void run(const LaunchOptions& options);

// The start-up warning for a Wayland session (from XDG_SESSION_TYPE and WAYLAND_DISPLAY), where
// XWayland shows the host no key of another program: nullopt on an X11 session.
std::optional<std::string> wayland_warning(const char* session_type, const char* wayland_display);

// The settings run fills, in its order (shared with tests).
shell::Settings make_settings();
void setup_app(shell::App& app);
void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

// Runs the context builder on a new thread with an 8 MiB stack and waits for it. Fails with
// the text to print when the thread cannot start or ends without a context.
shell::Result<shell::Context> build_context_on_thread();

}  // namespace quorel::host
