#include "lib/sse_relay.hpp"

namespace quorel::host {

shell::Result<void> stream_sse_request(const std::string&, const std::string&,
                                       const std::optional<std::string>&,
                                       const shell::ChannelPtr& on_event, const SseOptions&) {
  on_event->close();
  return shell::err("not built yet");
}

}  // namespace quorel::host
