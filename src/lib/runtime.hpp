// The async runtime for task commands: a small asio thread pool, and a thread of its own for
// work that blocks for as long as a stream lasts.
#pragma once

#include <functional>

namespace quorel::host::runtime {

void spawn(std::function<void()> task);
void spawn_blocking(std::function<void()> task);

}  // namespace quorel::host::runtime
