// Ordered one-way channel from the host to one page. Each send becomes {index, message}; the
// release sends {end: true, index: <messages sent>} once. Safe to use from any one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace shell {

class Channel {
 public:
  virtual ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  uint64_t id() const { return id_; }

  Result<void> send(nlohmann::ordered_json message);
  // Sends the closing message; later calls and sends do nothing.
  void close();
  uint32_t sent() const { return next_index_; }

 protected:
  explicit Channel(uint64_t id) : id_(id) {}
  // Carries one raw channel message to the page.
  virtual Result<void> deliver(nlohmann::ordered_json raw) = 0;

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
