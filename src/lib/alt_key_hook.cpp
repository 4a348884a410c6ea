#include "lib/alt_key_hook.hpp"

namespace quorel::host {

void start_alt_key_hook(shell::App&) {}

}  // namespace quorel::host
