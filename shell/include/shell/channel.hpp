// Ordered one-way channel from the host to one page. Each send becomes {index, message}; the
// release sends {end: true, index: <messages sent>} once. Safe to use from any one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

class Channel {
 public:
  virtual ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  uint64_t id() const { return id_; }

  Result<void> send(nlohmann::ordered_json message);
  // The same with the message as JSON text a sender already has: one JSON value, which goes on
  // unchanged, so it must read in the page as the message.
  Result<void> send_text(std::string_view message_text);
  // Sends the closing message; later calls and sends do nothing.
  void close();
  uint32_t sent() const { return next_index_; }

  // Flow control for a sender that can wait (any thread). backlog: bytes sent on this channel's
  // page and not yet taken by it. receiver_gone: the page that owns the channel is gone, so
  // nothing sent reaches anyone. on_progress: called from any thread after the page took some
  // of the backlog, or when it went; an empty function unsets it. Backends without a queue keep
  // the defaults.
  virtual size_t backlog() const { return 0; }
  virtual bool receiver_gone() const { return false; }
  virtual void on_progress(std::function<void()>) {}

 protected:
  explicit Channel(uint64_t id) : id_(id) {}
  // Carries one raw channel message to the page.
  virtual Result<void> deliver(nlohmann::ordered_json raw) = 0;
  // The same as JSON text; by default read back into a value for deliver.
  virtual Result<void> deliver_text(std::string_view raw_text);
  // One sent message by its index and JSON text; by default wrapped as {index, message} for
  // deliver_text. A backend that writes the page's item itself saves the wrapping copy.
  virtual Result<void> deliver_message(uint32_t index, std::string_view message_text);

 private:
  uint64_t id_;
  std::mutex mutex_;
  uint32_t next_index_ = 0;
  bool closed_ = false;
};

using ChannelPtr = std::shared_ptr<Channel>;

// "__channel__:<id>" as a page serialises a channel; nullopt for anything else.
std::optional<uint64_t> parse_channel_ref(const std::string& text);

}  // namespace shell
