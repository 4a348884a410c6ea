// The Alt-key hook: a clean Alt tap emits "floater-option-tap", Alt+C "floater-generate".
#pragma once

#include "shell/app.hpp"

namespace quorel::host {

// Starts the hook thread and returns at once; the thread is never stopped.
void start_alt_key_hook(shell::App& app);

}  // namespace quorel::host
