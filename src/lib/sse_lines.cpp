#include "lib/sse_lines.hpp"

#include <utility>

#include "lib/text_decoding.hpp"

namespace quorel::host::sse {

namespace {

// The value's text of a data line, or nullopt for any other line.
std::optional<std::string_view> data_of(std::string_view line) {
  static constexpr std::string_view kPrefix = "data: ";
  line = trim_white_space(line);
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return line.substr(kPrefix.size());
}

}  // namespace

std::optional<nlohmann::ordered_json> parse_data_line(std::string_view line, Scratch& scratch) {
  const auto data = data_of(line);
  if (!data) return std::nullopt;
  return parse_json_value(*data, scratch);
}

std::optional<std::string_view> data_line_text(std::string_view line, LineScratch& scratch) {
  const auto data = data_of(line);
  if (!data) return std::nullopt;
  switch (check_json_value(*data, scratch.keys, &scratch.outer)) {
    case Checked::kAsIs:
      return data;
    case Checked::kReorder: {
      if (scratch.outer.sortable) {
        write_sorted_members(*data, scratch.outer, scratch.text);
        return std::string_view(scratch.text);
      }
      auto value = parse_json_value(*data, scratch.members);
      if (!value) return std::nullopt;
      // Strings were checked as UTF-8 above; the handler is only a guard.
      scratch.text = value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return std::string_view(scratch.text);
    }
    case Checked::kInvalid:
      break;
  }
  return std::nullopt;
}

std::optional<nlohmann::ordered_json> parse_data_line(std::string_view line) {
  Scratch scratch;
  return parse_data_line(line, scratch);
}

bool LineSplitter::feed(std::string_view bytes) {
  if (overflowed_) return false;
  if (!buffer_.empty() || decoder_.open()) {
    // The line the last chunk left open ends at this chunk's first line feed: a line feed byte
    // is never part of a sequence, so it ends whatever sequence is open.
    const size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) return decode_lines(bytes);
    if (!decode_lines(bytes.substr(0, nl + 1))) return false;
    bytes.remove_prefix(nl + 1);
  }
  // Lines wholly in well-formed text read as they are: they go from the chunk itself, uncopied.
  const std::string_view good = bytes.substr(0, valid_utf8_prefix(bytes));
  size_t start = 0;
  for (size_t nl = good.find('\n'); nl != std::string_view::npos; nl = good.find('\n', start)) {
    if (nl - start > max_line_) return overflow();
    handle(good.substr(start, nl - start));
    start = nl + 1;
  }
  // The rest, an open line or one with bytes to replace, through the decoder.
  return decode_lines(bytes.substr(start));
}

bool LineSplitter::decode_lines(std::string_view bytes) {
  const size_t old_size = buffer_.size();
  decoder_.decode(bytes, buffer_);
  // Only the new text can hold a line feed; consumed lines are erased once per chunk.
  size_t start = 0;
  size_t nl = buffer_.find('\n', old_size);
  while (nl != std::string::npos && nl - start <= max_line_) {
    handle(std::string_view(buffer_).substr(start, nl - start));
    start = nl + 1;
    nl = buffer_.find('\n', start);
  }
  // Past the cap: a complete line that is too long, or an open one.
  const size_t over = nl == std::string::npos ? buffer_.size() - start : nl - start;
  if (start > 0) buffer_.erase(0, start);
  if (over > max_line_) return overflow();
  return true;
}

bool LineSplitter::overflow() {
  overflowed_ = true;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return false;
}

bool LineSplitter::finish() {
  if (overflowed_) return false;
  decoder_.finish(buffer_);
  if (buffer_.empty()) return false;
  std::string tail;
  tail.swap(buffer_);
  return handle(tail);
}

bool LineSplitter::handle(std::string_view line) {
  const auto text = data_line_text(line, scratch_);
  if (!text) return false;
  sink_(*text);
  return true;
}

}  // namespace quorel::host::sse
