// The server-sent-event relay behind stream_sse_request. Blocks its (worker) thread until the
// stream is over; sends each "data: " line's JSON value on the channel and closes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/sse_lines.hpp"
#include "shell/channel.hpp"
#include "shell/result.hpp"

namespace quorel::host {

// Ends a running stream from any thread once its page has given up on it: the transfer wakes and
// ends as when the page is gone.
class StreamCancel {
 public:
  void cancel();
  bool cancelled() const;
  // The relay's wake-up for its wait; an empty function unsets it. Runs at once when the stream
  // was cancelled already.
  void on_cancel(std::function<void()> wake);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> wake_;
};

struct SseOptions {
  // Silence allowed between chunks of the body, and the longest wait for the answer's head.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(180)};
  std::chrono::milliseconds tail_wait{50};
  // The URLs a stream may go to (checked on the URL as the client reads it); empty: any http or
  // https URL.
  std::function<bool(std::string_view url)> url_allowed;
  size_t max_line = sse::kMaxLine;
  // Bytes of an error answer's body kept for the rejection text.
  size_t max_error_body = 64 * 1024;
  // While the page holds more than this of the channel's messages unread, the transfer waits;
  // it goes on once the page is down to half of it.
  size_t max_backlog = 2 * 1024 * 1024;
  // Set when the page may cancel the stream.
  std::shared_ptr<StreamCancel> cancel;
};

shell::Result<void> stream_sse_request(const std::string& url, const std::string& body,
                                       const std::optional<std::string>& auth_token,
                                       const shell::ChannelPtr& on_event,
                                       const SseOptions& options = {});

// The proxy for one URL as the desktop's settings give it (the same resolver the web views use):
// "" for a direct connection, else a proxy URL the HTTP client takes. An error text when the
// settings cannot be read.
shell::Result<std::string> proxy_for(const std::string& url);

}  // namespace quorel::host
