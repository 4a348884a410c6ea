// Floater window control: creation, the shortcut rules and the window commands.
#pragma once

#include "quorel/context/windows.hpp"
#include "shell/app.hpp"

namespace quorel::host {

using context::FLOATER_LABEL;
using context::MAIN_LABEL;

// From any thread (open_floater_window runs it on a worker).
shell::Result<void> show_or_create_floater(shell::App& app, bool expand);
// Shortcut rules; main thread; every failure is ignored.
void expand_floater(shell::App& app);
void toggle_floater_from_shortcut(shell::App& app);
// Commands acting on the calling window; main thread.
shell::Result<void> toggle_floater(shell::Window& window, bool expanded);
shell::Result<void> set_floater_report_mode(shell::Window& window, bool enabled);
shell::Result<void> resize_floater_to_content(shell::Window& window, double height);
shell::Result<void> set_window_always_on_top(shell::Window& window, bool always_on_top);

}  // namespace quorel::host
