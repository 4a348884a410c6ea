// A channel from the host to a page: its messages go through the window's queue, which carries
// them to the page in batches (page_channel.cpp). Internal to the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gtk_window.hpp"
#include "shell/channel.hpp"
#include "shell/page_item.hpp"

namespace shell::gtk {

class GtkChannel : public Channel {
 public:
  GtkChannel(uint64_t id, std::weak_ptr<GtkWin> win, std::uint64_t document)
      : Channel(id),
        win_(std::move(win)),
        document_(document),
        // The page's item {kind, id, message} up to the message.
        head_("{\"kind\":\"channel\",\"id\":" + std::to_string(id) + ",\"message\":") {}
  ~GtkChannel() override {
    close();
    if (auto win = win_.lock()) win->set_progress_listener(this, {});
  }

  size_t backlog() const override {
    auto win = win_.lock();
    return win ? win->backlog() : 0;
  }
  bool receiver_gone() const override {
    auto win = win_.lock();
    return !win || win->closed() || win->document() != document_;
  }
  void on_progress(std::function<void()> fn) override {
    if (auto win = win_.lock()) win->set_progress_listener(this, std::move(fn));
  }

 protected:
  Result<void> deliver(json raw) override {
    return deliver_text(raw.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  Result<void> deliver_text(std::string_view raw) override {
    return post([&](std::string& item) { append_page_item(item, head_, raw); });
  }
  Result<void> deliver_message(uint32_t index, std::string_view message_text) override {
    return post([&](std::string& item) { append_channel_item(item, head_, index, message_text); });
  }

 private:
  // The page's item as JSON text, written by `write`.
  template <typename Write>
  Result<void> post(Write write) {
    auto win = win_.lock();
    if (!win || win->closed()) return err("the page is gone");
    std::string item;
    write(item);
    win->deliver_text(std::move(item), document_);
    return {};
  }

  std::weak_ptr<GtkWin> win_;
  std::uint64_t document_;
  std::string head_;
};

}  // namespace shell::gtk
