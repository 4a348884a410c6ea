// JSON text as the body of a single-quoted script string, so a page can take a whole batch with
// one JSON.parse: parsing a string is linear in its length, where a script literal of the same
// data costs the engine more than linear time. Single quotes, because JSON text is full of double
// ones and almost free of single ones: the engine reads a string without escapes fastest.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shell {

// Where the first byte at or after `i` that needs escaping is (below 0x20, a quote, a backslash
// or 0xE2), or `n`: plain text is passed over sixteen bytes at a time.
inline size_t next_to_escape(const unsigned char* in, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('\'');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE2));
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(v, lead), _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops)); mask != 0) {
      return i + static_cast<size_t>(std::countr_zero(mask));
    }
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = in[i];
    if (c < 0x20 || c == '\'' || c == '\\' || c == 0xE2) return i;
  }
  return n;
}

// Appends `json_text` (well-formed UTF-8) escaped for the inside of a '...' script string:
// quote and backslash get a backslash, controls become \u00XX, and U+2028 and U+2029 (E2 80 A8
// and A9), which a script string cannot hold, become \u2028 and \u2029.
inline void append_script_string_body(std::string& out, std::string_view json_text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* in = reinterpret_cast<const unsigned char*>(json_text.data());
  const size_t n = json_text.size();
  size_t from = 0;
  for (size_t i = next_to_escape(in, 0, n); i < n; i = next_to_escape(in, i, n)) {
    const unsigned char c = in[i];
    const bool separator =
        c == 0xE2 && i + 2 < n && in[i + 1] == 0x80 && (in[i + 2] == 0xA8 || in[i + 2] == 0xA9);
    if (c == 0xE2 && !separator) {
      ++i;  // another character with the same lead byte
      continue;
    }
    out.append(json_text.data() + from, i - from);
    if (separator) {
      out.append(in[i + 2] == 0xA8 ? std::string_view("\\u2028") : std::string_view("\\u2029"));
      i += 3;
    } else if (c < 0x20) {
      const char hex[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(hex, sizeof hex);
      ++i;
    } else {
      const char escaped[] = {'\\', static_cast<char>(c)};
      out.append(escaped, sizeof escaped);
      ++i;
    }
    from = i;
  }
  out.append(json_text.data() + from, n - from);  // the usual case: all of it in one go
}

// A raw channel message as the page's item, escaped for the batch's script string: `head` (the
// item up to its message, which holds nothing to escape), the message, the item's close.
inline void append_page_item(std::string& out, std::string_view head, std::string_view raw_text) {
  out.reserve(out.size() + head.size() + raw_text.size() + raw_text.size() / 8 + 16);
  out += head;
  append_script_string_body(out, raw_text);
  out.push_back('}');
}

// The same for a sent message by its index and text: {"index":N,"message":M} as the message.
inline void append_channel_item(std::string& out, std::string_view head, uint32_t index,
                                std::string_view message_text) {
  out.reserve(out.size() + head.size() + message_text.size() + message_text.size() / 8 + 40);
  using namespace std::string_view_literals;
  out += head;
  out += "{\"index\":"sv;
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
  out += ",\"message\":"sv;
  append_script_string_body(out, message_text);
  out += "}}"sv;
}

}  // namespace shell
