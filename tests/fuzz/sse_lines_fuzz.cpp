// The stream's line splitter over any bytes cut into any chunks: every value it hands on is one
// that a data line of the same text gives, in order, and is well-formed JSON.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "lib/sse_lines.hpp"

using quorel::host::sse::LineSplitter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size, so the same text is also tried cut differently.
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> got;
  LineSplitter splitter([&](nlohmann::ordered_json&& v) { got.push_back(v.dump()); }, 4096);
  bool open = true;
  for (size_t at = 0; at < bytes.size() && open; at += chunk) {
    open = splitter.feed(bytes.substr(at, chunk));
  }
  if (open) splitter.finish();
  for (const auto& text : got) {
    // What the page receives parses back to itself.
    const auto again = quorel::host::sse::parse_json_value(text);
    FUZZ_CHECK(again && again->dump() == text);
  }
  if (!open) return 0;
  // The same bytes in one piece give the same values.
  std::vector<std::string> whole;
  LineSplitter one([&](nlohmann::ordered_json&& v) { whole.push_back(v.dump()); }, 4096);
  one.feed(bytes);
  one.finish();
  FUZZ_CHECK(whole == got);
  return 0;
}
