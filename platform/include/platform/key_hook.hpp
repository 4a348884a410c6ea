// A system-wide, observe-only low-level keyboard hook. Each key event reaches the procedure on
// the hook's own thread as a virtual-key code and a key-down/key-up message; the key itself
// goes on to the focused program untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Key messages.
inline constexpr uint32_t WM_KEYDOWN = 0x100;
inline constexpr uint32_t WM_KEYUP = 0x101;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x104;
inline constexpr uint32_t WM_SYSKEYUP = 0x105;

// Virtual keys the host tells apart; every other key maps to its usual code or VK_OTHER.
inline constexpr uint32_t VK_LMENU = 0xA4;
inline constexpr uint32_t VK_RMENU = 0xA5;
inline constexpr uint32_t VK_C = 0x43;
inline constexpr uint32_t VK_OTHER = 0xFF;

inline constexpr int HC_ACTION = 0;

// The part of a key event the host reads.
struct KeyRecord {
  uint32_t vk_code = 0;
};

using KeyHookProc = std::function<void(int code, uint32_t message, const KeyRecord& key)>;

class KeyboardHook {
 public:
  virtual ~KeyboardHook() = default;
  // Runs the hook's event loop on the calling thread (the one that installed it). Returns when
  // the display connection breaks or stop() was called.
  virtual void run_message_loop() = 0;
  // Ends the loop; from any thread. The product never stops its hook; tests do.
  virtual void stop() = 0;
};

// Installs the hook on a connection of its own, for the calling thread. nullptr and the
// reason in *error when it cannot (no display, no raw key events).
std::unique_ptr<KeyboardHook> install_keyboard_hook(KeyHookProc proc, std::string* error);

// The virtual-key code of an X keysym (Alt_L -> VK_LMENU, c -> VK_C, ...), VK_OTHER when none.
uint32_t vk_from_keysym(unsigned long keysym);
// The letter or digit a US keyboard shows on the key with this XKB name ("AB03" -> VK_C).
uint32_t vk_from_key_name(std::string_view key_name);
// The virtual-key code of a physical key from its first-level symbols in each layout of the
// keymap, in group order, and its XKB name: the first layout that gives a symbol we know
// decides (a Cyrillic first layout with a Latin second still gives C), else the key's place.
uint32_t vk_from_key(const std::vector<unsigned long>& group_keysyms, std::string_view key_name);

}  // namespace platform
