/*
 * Turns raw keyboard events into two app events by way of a two-flag state machine. A detached
 * thread installs the hook and runs its message loop; the hook procedure feeds key events through
 * the flags and emits on the kept app handle when a gesture completes. The handle has to be stored
 * before the thread starts, and the app must outlive that thread.
 */
#include "lib/alt_key_hook.hpp"

#include <iostream>
#include <thread>

#include "lib/alt_key_state.hpp"

namespace quorel::host {

std::atomic<bool> ALT_DOWN{false};
std::atomic<bool> OTHER_KEY{false};

namespace {

std::atomic<shell::App*> app_handle{nullptr};

bool is_alt(uint32_t vk) { return vk == platform::VK_LMENU || vk == platform::VK_RMENU; }
// Windows sends the SYS variants for keys pressed while Alt is held, so without them the C of
// Alt+C would go unseen.
bool is_down(uint32_t m) { return m == platform::WM_KEYDOWN || m == platform::WM_SYSKEYDOWN; }
bool is_up(uint32_t m) { return m == platform::WM_KEYUP || m == platform::WM_SYSKEYUP; }

}  // namespace

// Alt down then up gives OptionTap. Alt down, C down, Alt up gives Generate at the C and nothing
// at the release, because other_key is set by then.
AltKeyAction alt_key_transition(std::atomic<bool>& alt_down, std::atomic<bool>& other_key,
                                uint32_t vk, uint32_t message) {
  if (is_alt(vk)) {
    if (is_down(message)) {
      // A repeat of a held Alt, or the other Alt while one is held, is no new press.
      if (!alt_down.exchange(true)) other_key.exchange(false);
    } else if (is_up(message)) {
      // A second release (the other Alt, or a duplicate) finds the flag already down.
      if (alt_down.exchange(false) && !other_key.load()) return AltKeyAction::OptionTap;
    }
    return AltKeyAction::None;
  }
  if (is_down(message) && alt_down.load()) {
    // Set for C as well, so that releasing Alt after Alt+C is not taken for a tap. The next fresh
    // Alt press clears it.
    other_key.exchange(true);
    if (vk == platform::VK_C) return AltKeyAction::Generate;
  }
  return AltKeyAction::None;
}

void set_hook_app_handle(shell::App& app) {
  shell::App* expected = nullptr;
  // The exchange succeeds only while the handle is null, which is what keeps the first app.
  app_handle.compare_exchange_strong(expected, &app);
}

shell::App* hook_app_handle() { return app_handle.load(); }

void alt_key_hook_proc(int code, uint32_t message, const platform::KeyRecord& key) {
  if (code != platform::HC_ACTION) return;
  // Runs before the handle is looked at, so the flags follow the keyboard even while there is no
  // app to emit to.
  const AltKeyAction action = alt_key_transition(ALT_DOWN, OTHER_KEY, key.vk_code, message);
  if (action == AltKeyAction::None) return;
  shell::App* app = hook_app_handle();
  if (!app) return;
  if (action == AltKeyAction::OptionTap) {
    std::cerr << "Option(Alt): clean tap → emit floater-option-tap\n";
    (void)app->emit("floater-option-tap", shell::json(nullptr));
  } else {
    std::cerr << "Option(Alt)+C → emit floater-generate\n";
    (void)app->emit("floater-generate", shell::json(nullptr));
  }
}

void install_alt_key_hook() {
  std::string error;
  // Windows calls a low-level hook on the thread that installed it and needs a message loop there,
  // so installing and looping stay in one function. On failure the thread just ends and the app
  // runs on without the gestures.
  auto hook = platform::install_keyboard_hook(alt_key_hook_proc, &error);
  if (!hook) {
    std::cerr << "Hold-to-talk: failed to install Windows keyboard hook: " << error << '\n';
    return;
  }
  std::cerr << "Option(Alt) low-level keyboard hook installed (Windows).\n";
  // The hook is never removed; the loop runs until the display connection goes.
  hook->run_message_loop();
}

void start_alt_key_hook(shell::App& app) {
  set_hook_app_handle(app);
  std::thread(install_alt_key_hook).detach();
}

}  // namespace quorel::host
