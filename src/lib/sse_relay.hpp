// The server-sent-event relay behind stream_sse_request. Blocks its (worker) thread until the
// stream is over; sends each "data: " line's JSON value on the channel and closes it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shell/channel.hpp"
#include "shell/result.hpp"

namespace quorel::host {

struct SseOptions {
  std::chrono::milliseconds idle_limit{std::chrono::seconds(180)};
  std::chrono::milliseconds tail_wait{50};
};

shell::Result<void> stream_sse_request(const std::string& url, const std::string& body,
                                       const std::optional<std::string>& auth_token,
                                       const shell::ChannelPtr& on_event,
                                       const SseOptions& options = {});

}  // namespace quorel::host
