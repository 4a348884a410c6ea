// The program's command handler: the 20 commands by exact name.
#pragma once

#include "shell/app.hpp"

namespace quorel::host {

// Main thread. Returns false for a name outside the table (the shell answers "not found").
bool invoke_handler(shell::Invoke& call);

}  // namespace quorel::host
