// The Alt-key state machine behind the hook: a clean tap of Alt and Alt+C.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/key_hook.hpp"
#include "shell/app.hpp"

namespace quorel::host {

// Any Alt key held; another key went down since the current Alt press began. Written only by
// the hook thread, atomically all the same.
extern std::atomic<bool> ALT_DOWN;
extern std::atomic<bool> OTHER_KEY;

enum class AltKeyAction { None, OptionTap, Generate };

// One key event through the two flags: what it reports, before the handle is consulted.
AltKeyAction alt_key_transition(std::atomic<bool>& alt_down, std::atomic<bool>& other_key,
                                uint32_t vk, uint32_t message);

// Keeps the first handle given; later ones are dropped.
void set_hook_app_handle(shell::App& app);
shell::App* hook_app_handle();

// The hook procedure over the process flags: prints and emits through the kept handle. Never
// blocks and never changes the key.
void alt_key_hook_proc(int code, uint32_t message, const platform::KeyRecord& key);
// The hook thread's body: installs the hook, reports on standard error, runs the loop.
void install_alt_key_hook();

}  // namespace quorel::host
