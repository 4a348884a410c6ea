// System-wide shortcuts: the floater toggle chord, F9 and push-to-talk. Main thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorel::host {

using HostShortcut = shell::Hotkey;

shell::Result<void> update_ptt_shortcut(shell::App& app, const std::vector<std::string>& modifiers,
                                        const std::string& code);
shell::Result<void> update_global_shortcut(shell::App& app,
                                           const std::vector<std::string>& modifiers,
                                           const std::string& code);
nlohmann::ordered_json get_default_shortcut();
// Start-up registrations; each only warns on standard error when refused.
void register_open_floater_hotkey(shell::App& app);
void register_default_ptt_shortcut(shell::App& app);
void handle_global_shortcut(shell::App& app, const HostShortcut& shortcut,
                            shell::ShortcutState state);

}  // namespace quorel::host
