// Shortcut texts of the page library's global-shortcut API ("Shift+KeyX", "CommandOrControl+F9",
// "alt+x") as hotkeys of the facility.
#pragma once

#include <optional>
#include <string_view>

#include "shell/hotkey.hpp"

namespace shell::gtk {

// Modifiers and one key joined by "+", any letter case: Shift, Control (Ctrl, CommandOrControl,
// CmdOrCtrl), Alt (Option), Super (Meta, Command, Cmd); the key as a browser key code ("KeyX",
// "Digit1", "F9", "Space") or its character ("X", "1"). nullopt for anything else.
std::optional<Hotkey> parse_accelerator(std::string_view text);

}  // namespace shell::gtk
