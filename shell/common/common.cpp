#include <charconv>

#include "shell/app.hpp"

namespace shell {

Result<void> Channel::send(nlohmann::ordered_json message) {
  uint32_t index;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return err("channel closed");
    index = next_index_++;
  }
  nlohmann::ordered_json wrapped = nlohmann::ordered_json::object();
  wrapped["index"] = index;
  wrapped["message"] = std::move(message);
  return deliver(std::move(wrapped));
}

Result<void> Channel::send_text(std::string_view message_text) {
  uint32_t index;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return err("channel closed");
    index = next_index_++;
  }
  return deliver_message(index, message_text);
}

Result<void> Channel::deliver_message(uint32_t index, std::string_view message_text) {
  std::string raw;
  raw.reserve(message_text.size() + 32);
  raw += "{\"index\":";
  char digits[16];
  raw.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
  raw += ",\"message\":";
  raw += message_text;
  raw += '}';
  return deliver_text(raw);
}

Result<void> Channel::deliver_text(std::string_view raw_text) {
  auto raw = nlohmann::ordered_json::parse(raw_text, nullptr, false);
  if (raw.is_discarded()) return err("invalid channel message");
  return deliver(std::move(raw));
}

void Channel::close() {
  uint32_t count;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    count = next_index_;
  }
  (void)deliver(nlohmann::ordered_json{{"end", true}, {"index", count}});
}

std::optional<uint64_t> parse_channel_ref(const std::string& text) {
  static constexpr std::string_view prefix = "__channel__:";
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  uint64_t id = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last) return std::nullopt;
  return id;
}

std::string hotkey_text(const Hotkey& h) {
  std::string out;
  if (h.modifiers & mods::SHIFT) out += "shift+";
  if (h.modifiers & mods::CONTROL) out += "control+";
  if (h.modifiers & mods::ALT) out += "alt+";
  if (h.modifiers & (mods::SUPER | mods::META)) out += "super+";
  static const char* const punct[] = {"Backquote", "Backslash", "BracketLeft", "BracketRight",
                                      "Comma"};
  static const char* const punct2[] = {"Minus", "Period", "Quote", "Semicolon", "Slash"};
  const unsigned k = h.key;
  if (k <= 4) {
    out += punct[k];
  } else if (k <= 14) {
    out += "Digit" + std::to_string(k - 5);
  } else if (k == 15) {
    out += "Equal";
  } else if (k >= 19 && k <= 44) {
    out += "Key";
    out += static_cast<char>('A' + (k - 19));
  } else if (k >= 45 && k <= 49) {
    out += punct2[k - 45];
  } else if (k == 52) {
    out += "Backspace";
  } else if (k == 57) {
    out += "Enter";
  } else if (k == 62) {
    out += "Space";
  } else if (k == 63) {
    out += "Tab";
  } else if (k >= 79 && k <= 82) {
    static const char* const arrows[] = {"ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp"};
    out += arrows[k - 79];
  } else if (k == 114) {
    out += "Escape";
  } else if (k >= 160 && k <= 171) {
    out += "F" + std::to_string(k - 159);
  } else {
    out += "Unknown(" + std::to_string(k) + ")";
  }
  return out;
}

void Responder::resolve(json value) {
  if (answered_.exchange(true)) return;
  resolve_impl(std::move(value));
}

void Responder::reject(std::string error) {
  if (answered_.exchange(true)) return;
  reject_impl(std::move(error));
}

}  // namespace shell
