#include "lib/shortcuts.hpp"

#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "lib/floater.hpp"
#include "lib/shortcut_rules.hpp"

namespace quorel::host {
namespace {

// The push-to-talk chord: written only after the service accepted it, never cleared.
struct PttState {
  std::shared_mutex lock;
  std::optional<HostShortcut> shortcut;
};

PttState& ptt_shortcut() {
  static PttState state;
  return state;
}

// The toggle chord last accepted by the service, so a refused change can put it back.
PttState& toggle_shortcut() {
  static PttState state;
  return state;
}

std::optional<HostShortcut> current_toggle_shortcut() {
  std::shared_lock lock(toggle_shortcut().lock);
  return toggle_shortcut().shortcut;
}

void store_toggle_shortcut(const HostShortcut& h) {
  std::unique_lock lock(toggle_shortcut().lock);
  toggle_shortcut().shortcut = h;
}

// Registers again what a refused change took away; a chord lost meanwhile only warns.
void restore(shell::GlobalShortcuts& service, const std::vector<HostShortcut>& held) {
  for (const auto& h : held) {
    if (service.is_registered(h)) continue;
    if (auto r = service.register_hotkey(h); !r) {
      std::cerr << "Warning: Failed to restore shortcut " << shell::hotkey_text(h)
                << " after a refused change: " << r.error() << '\n';
    }
  }
}

struct KeyName {
  std::string_view name;
  uint8_t code;
};

constexpr KeyName SINGLE_KEYS[] = {
    {"Backquote", 0},  {"Backslash", 1},   {"BracketLeft", 2}, {"BracketRight", 3},
    {"Comma", 4},      {"Equal", 15},      {"Minus", 45},      {"Period", 46},
    {"Quote", 47},     {"Semicolon", 48},  {"Slash", 49},      {"Backspace", 52},
    {"Enter", 57},     {"Space", 62},      {"Tab", 63},        {"ArrowDown", 79},
    {"ArrowLeft", 80}, {"ArrowRight", 81}, {"ArrowUp", 82},    {"Escape", 114},
};

// Why a chord cannot be the toggle or push-to-talk chord: a press of it would do something else
// (the handler tests push-to-talk first and F9 next; Alt+C is the keyboard hook's Generate).
// `other` is the other one of the two chords. nullopt: it can.
std::optional<std::string> clash(const HostShortcut& chord,
                                 const std::optional<HostShortcut>& other,
                                 std::string_view other_name) {
  if (chord == open_floater_hotkey()) return "F9 is the open-floater key";
  if (chord == generate_chord()) return "Alt+C generates the report";
  if (chord == other) return "it is the " + std::string(other_name) + " shortcut";
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> parse_key_code(std::string_view name) {
  for (const auto& k : SINGLE_KEYS) {
    if (k.name == name) return k.code;
  }
  if (name.size() == 6 && name.substr(0, 5) == "Digit" && name[5] >= '0' && name[5] <= '9') {
    return uint8_t(5 + (name[5] - '0'));
  }
  if (name.size() == 4 && name.substr(0, 3) == "Key" && name[3] >= 'A' && name[3] <= 'Z') {
    return uint8_t(19 + (name[3] - 'A'));
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    const std::string_view digits = name.substr(1);
    if (digits[0] == '0') return std::nullopt;  // "F01" is not a key name
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return uint8_t(160 + n - 1);
  }
  return std::nullopt;
}

shell::Result<uint32_t> parse_modifiers(const std::vector<std::string>& names) {
  uint32_t bits = 0;
  for (const auto& name : names) {
    if (name == "ALT") {
      bits |= shell::mods::ALT;
    } else if (name == "CONTROL") {
      bits |= shell::mods::CONTROL;
    } else if (name == "META") {
      bits |= shell::mods::META;
    } else if (name == "SHIFT") {
      bits |= shell::mods::SHIFT;
    } else if (name == "SUPER") {
      bits |= shell::mods::SUPER;
    } else {
      return shell::err("Unknown modifier: " + name);
    }
  }
  // META and SUPER both mean the logo key; a registered chord never carries META.
  if (bits & shell::mods::META)
    bits = (bits & ~(shell::mods::META | shell::mods::SUPER)) | shell::mods::SUPER;
  return bits;
}

shell::Result<HostShortcut> read_chord(const std::vector<std::string>& modifiers,
                                       const std::string& code) {
  const auto key = parse_key_code(code);
  if (!key) return shell::err("Invalid key code: " + code);
  auto bits = parse_modifiers(modifiers);
  if (!bits) return shell::err(bits.error());
  return HostShortcut::make(bits.value(), *key);
}

std::optional<HostShortcut> current_ptt_shortcut() {
  std::shared_lock lock(ptt_shortcut().lock);
  return ptt_shortcut().shortcut;
}

shell::Result<void> register_ptt_shortcut(shell::App& app, const HostShortcut& shortcut) {
  auto& service = app.global_shortcuts();
  // No lock is held while the service is called.
  const auto previous = current_ptt_shortcut();
  const bool held = previous && service.is_registered(*previous);
  if (previous) (void)service.unregister(*previous);
  if (auto r = service.register_hotkey(shortcut); !r) {
    // The old chord keeps working when the new one is refused.
    if (held) restore(service, {*previous});
    return shell::err("Failed to register PTT shortcut: " + r.error());
  }
  std::unique_lock lock(ptt_shortcut().lock);
  ptt_shortcut().shortcut = shortcut;
  return {};
}

shell::Result<void> update_ptt_shortcut(shell::App& app, const std::vector<std::string>& modifiers,
                                        const std::string& code) {
  auto chord = read_chord(modifiers, code);
  if (!chord) return shell::err(chord.error());
  // Only a toggle chord this process holds can clash; without one the service decides.
  const auto toggle = current_toggle_shortcut();
  if (auto why = clash(chord.value(), toggle, "floater window")) {
    return shell::err("Failed to register PTT shortcut: " + *why);
  }
  return register_ptt_shortcut(app, chord.value());
}

shell::Result<void> update_global_shortcut(shell::App& app,
                                           const std::vector<std::string>& modifiers,
                                           const std::string& code) {
  auto chord = read_chord(modifiers, code);
  if (!chord) return shell::err(chord.error());
  const auto ptt = current_ptt_shortcut();
  if (auto why = clash(chord.value(), ptt.value_or(default_ptt_shortcut()), "push-to-talk")) {
    return shell::err("Failed to register shortcut: " + *why);
  }
  auto& service = app.global_shortcuts();
  const auto previous_toggle = current_toggle_shortcut();
  // What this process holds now, in the order it is put back after a refusal.
  std::vector<HostShortcut> held;
  for (const auto& h : {previous_toggle, std::optional(open_floater_hotkey()), ptt}) {
    if (h && service.is_registered(*h)) held.push_back(*h);
  }
  if (auto r = service.unregister_all(); !r) {
    return shell::err("Failed to unregister shortcuts: " + r.error());
  }
  if (auto r = service.register_hotkey(chord.value()); !r) {
    restore(service, held);
    return shell::err("Failed to register shortcut: " + r.error());
  }
  register_open_floater_hotkey(app);
  if (ptt) {
    // A toggle chord that costs the user push-to-talk is refused, and the previous chords return.
    // (The service's words stay on standard error: a page reads "already" as this chord being
    // held by another program, which it is not.)
    if (auto r = service.register_hotkey(*ptt); !r) {
      std::cerr << "Warning: Failed to re-register PTT shortcut after toggle-hotkey change: "
                << r.error() << '\n';
      (void)service.unregister_all();
      restore(service, held);
      return shell::err("Failed to register shortcut: push-to-talk (" + shell::hotkey_text(*ptt) +
                        ") would stop working");
    }
  }
  store_toggle_shortcut(chord.value());
  if (!ptt) register_default_ptt_shortcut(app);
  return {};
}

shell::Result<void> register_toggle_shortcut(shell::App& app, const HostShortcut& shortcut) {
  if (auto r = app.global_shortcuts().register_hotkey(shortcut); !r) return r;
  store_toggle_shortcut(shortcut);
  return {};
}

nlohmann::ordered_json get_default_shortcut() {
  return nlohmann::ordered_json::array({nlohmann::ordered_json::array({"SHIFT"}), "KeyX"});
}

void register_open_floater_hotkey(shell::App& app) {
  if (auto r = app.global_shortcuts().register_hotkey(open_floater_hotkey()); !r) {
    std::cerr << "Warning: Failed to register open-floater hotkey (F9): " << r.error() << '\n';
  }
}

void register_default_ptt_shortcut(shell::App& app) {
  if (auto r = register_ptt_shortcut(app, default_ptt_shortcut()); !r) {
    std::cerr << "Warning: Failed to register default PTT shortcut (Shift+Z): " << r.error()
              << '\n';
  }
}

void handle_global_shortcut(shell::App& app, const HostShortcut& shortcut,
                            shell::ShortcutState state) {
  if (state != shell::ShortcutState::Pressed) return;
  if (const auto ptt = current_ptt_shortcut(); ptt && *ptt == shortcut) {
    (void)app.emit("floater-mic-toggle", shell::json(nullptr));
    return;
  }
  if (shortcut == open_floater_hotkey()) {
    expand_floater(app);
    return;
  }
  toggle_floater_from_shortcut(app);
}

namespace testing {
void reset_ptt_shortcut() {
  {
    std::unique_lock lock(ptt_shortcut().lock);
    ptt_shortcut().shortcut.reset();
  }
  std::unique_lock lock(toggle_shortcut().lock);
  toggle_shortcut().shortcut.reset();
}
}  // namespace testing

}  // namespace quorel::host
