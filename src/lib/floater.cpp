#include "lib/floater.hpp"

namespace quorel::host {

shell::Result<void> show_or_create_floater(shell::App&, bool) { return shell::err("not built yet"); }
void expand_floater(shell::App&) {}
void toggle_floater_from_shortcut(shell::App&) {}
shell::Result<void> toggle_floater(shell::Window&, bool) { return shell::err("not built yet"); }
shell::Result<void> set_floater_report_mode(shell::Window&, bool) {
  return shell::err("not built yet");
}
shell::Result<void> resize_floater_to_content(shell::Window&, double) {
  return shell::err("not built yet");
}
shell::Result<void> set_window_always_on_top(shell::Window& w, bool on) {
  return w.set_always_on_top(on);
}

}  // namespace quorel::host
