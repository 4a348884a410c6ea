// Bytes to well-formed UTF-8: the streaming decoder the event lines go through, and the text of
// an error answer's body in whatever charset its Content-Type names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::host::sse {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);
// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);
// The length of the longest well-formed prefix that ends between two characters.
size_t valid_utf8_prefix(std::string_view s);

// Streaming UTF-8 decoder: well-formed text passes, each maximal ill-formed subpart becomes one
// U+FFFD, and a sequence cut at the end of one chunk is completed by the next.
class Utf8Decoder {
 public:
  void decode(std::string_view bytes, std::string& out);
  // Ends the input: a sequence still open becomes U+FFFD.
  void finish(std::string& out);
  // A sequence is open: the next bytes do not decode as they are.
  bool open() const { return needed_ != 0; }

 private:
  uint32_t code_point_ = 0;
  int needed_ = 0;
  int seen_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

// Unicode White_Space.
bool is_white_space(char32_t c);
// Trims White_Space from both ends of well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// The text of an error answer's body: charset from the Content-Type header (default UTF-8), a
// byte-order mark overriding it and removed, malformed input as U+FFFD. UTF-8, UTF-16LE,
// UTF-16BE and windows-1252 (also under its labels iso-8859-1 and us-ascii) are decoded here;
// any other charset the system's converter knows (iso-8859-2, windows-1251, shift_jis, ...)
// through it; a label that names none reads as UTF-8.
std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type);

// The charset parameter of a Content-Type value; nullopt when there is none or the value is not
// visible ASCII or no media type.
std::optional<std::string> charset_param(std::string_view content_type);

}  // namespace quorel::host::sse
