// A page's item as JSON text, the way the window's queue carries it: the page takes a whole
// batch of them as one string argument and reads it with JSON.parse, so nothing in it is escaped
// beyond what JSON itself needs.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// A raw channel message as the page's item: `head` (the item up to its message), the message,
// the item's close.
inline void append_page_item(std::string& out, std::string_view head, std::string_view raw_text) {
  out.reserve(out.size() + head.size() + raw_text.size() + 1);
  out += head;
  out += raw_text;
  out.push_back('}');
}

// The same for a sent message by its index and text: {"index":N,"message":M} as the message.
inline void append_channel_item(std::string& out, std::string_view head, uint32_t index,
                                std::string_view message_text) {
  out.reserve(out.size() + head.size() + message_text.size() + 40);
  using namespace std::string_view_literals;
  out += head;
  out += "{\"index\":"sv;
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
  out += ",\"message\":"sv;
  out += message_text;
  out += "}}"sv;
}

}  // namespace shell
