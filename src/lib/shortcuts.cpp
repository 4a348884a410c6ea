#include "lib/shortcuts.hpp"

namespace quorel::host {

shell::Result<void> update_ptt_shortcut(shell::App&, const std::vector<std::string>&,
                                        const std::string&) {
  return shell::err("not built yet");
}
shell::Result<void> update_global_shortcut(shell::App&, const std::vector<std::string>&,
                                           const std::string&) {
  return shell::err("not built yet");
}
nlohmann::ordered_json get_default_shortcut() { return nlohmann::ordered_json::array({{"SHIFT"}, "KeyX"}); }
void register_open_floater_hotkey(shell::App&) {}
void register_default_ptt_shortcut(shell::App&) {}
void handle_global_shortcut(shell::App&, const HostShortcut&, shell::ShortcutState) {}

}  // namespace quorel::host
