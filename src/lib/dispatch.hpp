// The program's command handler: its commands by exact name.
#pragma once

#include <functional>
#include <string_view>

#include "shell/app.hpp"

namespace quorel::host {

// Main thread. Returns false for a name outside the table (the shell answers "not found").
bool invoke_handler(shell::Invoke& call);

// Streams that may run at once; a call past it is refused at once, without a thread.
inline constexpr int MAX_STREAMS = 16;

// The URLs stream_sse_request may reach: the capability's HTTP scope unless replaced (tests
// point streams at servers of their own).
void set_stream_url_scope(std::function<bool(std::string_view url)> allowed);

}  // namespace quorel::host
