// The pure half of the server-sent-event relay: bytes in, JSON values out. No I/O, no clock,
// so every rule of the line format can be pinned by a table test.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorel::host::sse {

// Values nested this deep or deeper are refused (arrays and objects both count).
inline constexpr int kMaxDepth = 128;

// The longest line a stream may send (its text without the line feed). A real event is a few
// kilobytes; a whole report in one event stays far below this.
inline constexpr size_t kMaxLine = 8 * 1024 * 1024;

// Streaming UTF-8 decoder: well-formed text passes, each maximal ill-formed subpart becomes one
// U+FFFD, and a sequence cut at the end of one chunk is completed by the next.
class Utf8Decoder {
 public:
  void decode(std::string_view bytes, std::string& out);
  // Ends the input: a sequence still open becomes U+FFFD.
  void finish(std::string& out);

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

// One JSON value with optional JSON white space around it; nullopt for anything else, for
// trailing text and for nesting of kMaxDepth or more. Object members come out sorted by key in
// byte order at every level, a repeated key keeping its last value: the order the page sees.
std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text);
// The same with the parser's working memory kept by the caller, for parsing many lines.
using Scratch = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text, Scratch& scratch);

// One line without its line feed: the value of a "data: " line, or nullopt when the line is no
// data line or its value does not parse.
std::optional<nlohmann::ordered_json> parse_data_line(std::string_view line);
std::optional<nlohmann::ordered_json> parse_data_line(std::string_view line, Scratch& scratch);

// Splits a byte stream on line feeds and hands each data line's value to the sink as soon as
// its line feed has arrived.
class LineSplitter {
 public:
  using Sink = std::function<void(nlohmann::ordered_json&&)>;
  explicit LineSplitter(Sink sink, size_t max_line = kMaxLine)
      : sink_(std::move(sink)), max_line_(max_line) {}

  // False once a line has grown past max_line: that line is dropped and the splitter takes
  // nothing more.
  bool feed(std::string_view bytes);
  // Handles what is left as one last line; true when that gave a value.
  bool finish();
  bool overflowed() const { return overflowed_; }

 private:
  bool handle(std::string_view line);

  Sink sink_;
  size_t max_line_;
  bool overflowed_ = false;
  Utf8Decoder decoder_;
  std::string buffer_;
  Scratch scratch_;
};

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
