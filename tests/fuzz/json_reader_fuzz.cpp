// The relay's own JSON reader against the general-purpose parser: the same verdict and, where
// both read a value, the same value as the page sees it (keys sorted, the last of equal keys);
// and the reader's check, whose text passed as it is reads as that value.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "lib/json_reader.hpp"
#include "lib/sse_lines.hpp"

namespace {

int depth_of(const nlohmann::json& v) {
  if (!v.is_structured()) return 0;
  int d = 0;
  for (const auto& item : v) d = std::max(d, depth_of(item));
  return d + 1;
}

// Nesting bounded before the reference parser is asked (it would recurse on destruction).
bool shallow(std::string_view s) {
  int depth = 0;
  for (char c : s) {
    if (c == '[' || c == '{') ++depth;
    if (depth > 200) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = quorel::host::sse::parse_json_value(text);
  // The check alone agrees, and text it lets through as it is reads as the same value.
  quorel::host::sse::CheckScratch keys;
  const auto checked = quorel::host::sse::check_json_value(text, keys);
  FUZZ_CHECK((checked != quorel::host::sse::Checked::kInvalid) == ours.has_value());
  if (checked == quorel::host::sse::Checked::kAsIs && shallow(text)) {
    FUZZ_CHECK(nlohmann::ordered_json::parse(text).dump() == ours->dump());
  }
  // The text the relay writes out again gives the same value.
  if (checked == quorel::host::sse::Checked::kReorder && shallow(text)) {
    quorel::host::sse::LineScratch line;
    const std::string data_line = "data: " + std::string(text);
    if (const auto written = quorel::host::sse::data_line_text(data_line, line)) {
      FUZZ_CHECK(nlohmann::ordered_json::parse(*written).dump() == ours->dump());
    }
  }
  // The reference reads a NUL as the end of its input; ours, rightly, as text after the value.
  if (!shallow(text) || text.find('\0') != std::string_view::npos) return 0;
  const auto reference = nlohmann::json::parse(text, nullptr, false);
  if (reference.is_discarded()) {
    FUZZ_CHECK(!ours);
    return 0;
  }
  if (depth_of(reference) >= quorel::host::sse::kMaxDepth) {
    FUZZ_CHECK(!ours);
    return 0;
  }
  FUZZ_CHECK(ours);
  FUZZ_CHECK(ours->dump() == reference.dump());
  return 0;
}
