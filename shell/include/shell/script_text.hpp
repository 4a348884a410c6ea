// JSON text as the body of a single-quoted script string, so a page can take a whole batch with
// one JSON.parse: parsing a string is linear in its length, where a script literal of the same
// data costs the engine more than linear time. Single quotes, because JSON text is full of double
// ones and almost free of single ones: the engine reads a string without escapes fastest.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace shell {

// Whether none of the eight bytes at `p` needs escaping (none below 0x20, no quote, backslash
// or 0xE2): long runs of plain text are passed over a word at a time.
inline bool plain_word(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighs;
  return (below_space | has_zero(x ^ (kOnes * '\'')) | has_zero(x ^ (kOnes * '\\')) |
          has_zero(x ^ (kOnes * 0xE2))) == 0;
}

// Appends `json_text` (well-formed UTF-8) escaped for the inside of a '...' script string.
inline void append_script_string_body(std::string& out, std::string_view json_text) {
  // Extra bytes each byte takes: quote and backslash get a backslash, controls become \u00XX,
  // and the lead byte of U+2028 and U+2029 (E2 80 A8/A9, which a script string cannot hold)
  // is looked at with the two after it.
  static constexpr std::array<unsigned char, 256> kExtra = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 5;
    t['\''] = t['\\'] = 1;
    t[0xE2] = 3;
    return t;
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* in = reinterpret_cast<const unsigned char*>(json_text.data());
  const size_t n = json_text.size();
  size_t extra = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (plain_word(in + i)) continue;
    for (size_t k = i; k < i + 8; ++k) extra += kExtra[in[k]];
  }
  for (; i < n; ++i) extra += kExtra[in[i]];
  if (extra == 0) {
    out.append(json_text);  // the usual case: nothing to escape
    return;
  }
  const size_t at = out.size();
  out.resize(at + n + extra);
  char* w = out.data() + at;
  for (i = 0; i < n; ++i) {
    if (i + 8 <= n && plain_word(in + i)) {
      std::memcpy(w, in + i, 8);
      w += 8;
      i += 7;
      continue;
    }
    const unsigned char c = in[i];
    if (kExtra[c] == 0) {
      *w++ = static_cast<char>(c);
    } else if (kExtra[c] == 1) {
      *w++ = '\\';
      *w++ = static_cast<char>(c);
    } else if (kExtra[c] == 5) {
      *w++ = '\\';
      *w++ = 'u';
      *w++ = '0';
      *w++ = '0';
      *w++ = kHex[c >> 4];
      *w++ = kHex[c & 15];
    } else if (i + 2 < n && in[i + 1] == 0x80 && (in[i + 2] == 0xA8 || in[i + 2] == 0xA9)) {
      for (const char e : {'\\', 'u', '2', '0', '2'}) *w++ = e;
      *w++ = in[i + 2] == 0xA8 ? '8' : '9';
      i += 2;
    } else {
      *w++ = static_cast<char>(c);  // another character with the same lead byte
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

// A raw channel message as the page's item, escaped for the batch's script string: `head` (the
// item up to its message, which holds nothing to escape), the message, the item's close.
inline void append_page_item(std::string& out, std::string_view head, std::string_view raw_text) {
  out.reserve(out.size() + head.size() + raw_text.size() + raw_text.size() / 8 + 16);
  out += head;
  append_script_string_body(out, raw_text);
  out += '}';
}

// The same for a sent message by its index and text: {"index":N,"message":M} as the message.
inline void append_channel_item(std::string& out, std::string_view head, uint32_t index,
                                std::string_view message_text) {
  out.reserve(out.size() + head.size() + message_text.size() + message_text.size() / 8 + 40);
  out += head;
  out += "{\"index\":";
  out += std::to_string(index);
  out += ",\"message\":";
  append_script_string_body(out, message_text);
  out += "}}";
}

}  // namespace shell
