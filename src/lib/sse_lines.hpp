// The pure half of the server-sent-event relay: bytes in, JSON texts of the values out. No I/O,
// no clock, so every rule of the line format can be pinned by a table test.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/json_reader.hpp"
#include "lib/text_decoding.hpp"

namespace quorel::host::sse {

// The longest line a stream may send (its text without the line feed). A real event is a few
// kilobytes; a whole report in one event stays far below this.
inline constexpr size_t kMaxLine = 8 * 1024 * 1024;

// One line without its line feed: the value of a "data: " line, or nullopt when the line is no
// data line or its value does not parse.
std::optional<nlohmann::ordered_json> parse_data_line(std::string_view line);
std::optional<nlohmann::ordered_json> parse_data_line(std::string_view line, Scratch& scratch);

// The same line's value as JSON text that reads in the page as that value: the line's own text
// where it already is (see check_json_value), else the value written out in the page's order.
// Points into `line` or into the scratch; nullopt where parse_data_line gives nullopt.
struct LineScratch {
  CheckScratch keys;
  OuterMembers outer;
  Scratch members;
  std::string text;
};
std::optional<std::string_view> data_line_text(std::string_view line, LineScratch& scratch);

// Splits a byte stream on line feeds and hands each data line's value, as data_line_text gives
// it, to the sink as soon as its line feed has arrived. The text lasts until the sink returns.
class LineSplitter {
 public:
  using Sink = std::function<void(std::string_view json_text)>;
  explicit LineSplitter(Sink sink, size_t max_line = kMaxLine)
      : sink_(std::move(sink)), max_line_(max_line) {}

  // False once a line has grown past max_line: that line is dropped and the splitter takes
  // nothing more.
  bool feed(std::string_view bytes);
  // Handles what is left as one last line; true when that gave a value.
  bool finish();
  bool overflowed() const { return overflowed_; }

 private:
  // Decodes the bytes onto the open line and hands on the lines they complete.
  bool decode_lines(std::string_view bytes);
  bool overflow();
  bool handle(std::string_view line);

  Sink sink_;
  size_t max_line_;
  bool overflowed_ = false;
  Utf8Decoder decoder_;
  std::string buffer_;
  LineScratch scratch_;
};

}  // namespace quorel::host::sse
