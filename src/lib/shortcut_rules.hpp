// The chord reader and the push-to-talk state behind the shortcut commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/shortcuts.hpp"

namespace quorel::host {

inline constexpr uint8_t KEY_C = 21, KEY_X = 42, KEY_Z = 44, KEY_F9 = 168;

// The key code of a browser key name, exact and case-sensitive; nullopt outside the table.
std::optional<uint8_t> parse_key_code(std::string_view name);
// The OR of the names' bits with META folded into SUPER; the first unknown name fails with
// "Unknown modifier: <name>".
shell::Result<uint32_t> parse_modifiers(const std::vector<std::string>& names);
// The key first ("Invalid key code: <code>"), then the modifiers.
shell::Result<HostShortcut> read_chord(const std::vector<std::string>& modifiers,
                                       const std::string& code);

// Unregisters the stored push-to-talk chord, registers the new one and stores it when the
// service accepts it. Main thread.
shell::Result<void> register_ptt_shortcut(shell::App& app, const HostShortcut& shortcut);
// Registers the toggle chord and remembers it for putting back after a refused change.
shell::Result<void> register_toggle_shortcut(shell::App& app, const HostShortcut& shortcut);
// A copy of the stored push-to-talk chord.
std::optional<HostShortcut> current_ptt_shortcut();

inline HostShortcut open_floater_hotkey() { return HostShortcut::make(0, KEY_F9); }
inline HostShortcut default_toggle_shortcut() {
  return HostShortcut::make(shell::mods::SHIFT, KEY_X);
}
inline HostShortcut default_ptt_shortcut() { return HostShortcut::make(shell::mods::SHIFT, KEY_Z); }
// The keyboard hook's Generate chord; never a system-wide shortcut of ours.
inline HostShortcut generate_chord() { return HostShortcut::make(shell::mods::ALT, KEY_C); }

namespace testing {
// Empties the stored push-to-talk and toggle chords, as at process start.
void reset_ptt_shortcut();
}  // namespace testing

}  // namespace quorel::host
