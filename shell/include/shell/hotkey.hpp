// A system-wide hotkey as the global-shortcut facility registers and reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/result.hpp"

namespace shell {

namespace mods {
inline constexpr uint32_t ALT = 0x1;
inline constexpr uint32_t CONTROL = 0x8;
inline constexpr uint32_t META = 0x40;
inline constexpr uint32_t SHIFT = 0x200;
inline constexpr uint32_t SUPER = 0x2000;
}  // namespace mods

// Key codes follow the browser's physical key names: Backquote 0 ... Comma 4, Digit0 5 ...
// Equal 15, KeyA 19 ... KeyZ 44, Minus 45 ... Slash 49, Backspace 52, Enter 57, Space 62,
// Tab 63, ArrowDown 79 ... ArrowUp 82, Escape 114, F1 160 ... F12 171. 255 is no key.
inline constexpr uint8_t NO_KEY = 255;

struct Hotkey {
  uint32_t modifiers = 0;
  uint8_t key = NO_KEY;
  uint32_t id = 0;

  static Hotkey make(uint32_t modifiers, uint8_t key) {
    return Hotkey{modifiers, key, (modifiers << 16) | key};
  }
  bool operator==(const Hotkey&) const = default;
};

// "shift+KeyX"-style text used in the facility's own error texts.
std::string hotkey_text(const Hotkey& h);

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Never auto-repeats. A hotkey another program holds is refused with
  // "HotKey already registered: " followed by the hotkey.
  Result<void> register_hotkey(const Hotkey& h) { return register_impl(h); }
  Result<void> unregister(const Hotkey& h) { return unregister_impl(h); }
  Result<void> unregister_all() { return unregister_all_impl(); }
  bool is_registered(const Hotkey& h) const { return is_registered_impl(h); }

 protected:
  virtual Result<void> register_impl(const Hotkey&) = 0;
  virtual Result<void> unregister_impl(const Hotkey&) = 0;
  virtual Result<void> unregister_all_impl() = 0;
  virtual bool is_registered_impl(const Hotkey&) const = 0;
};

}  // namespace shell
