// The stream's line splitter over any bytes cut into any chunks: every text it hands on is
// well-formed JSON that reads as the sorted value the reader gives for it, in order.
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
  LineSplitter splitter([&](std::string_view text) { got.emplace_back(text); }, 4096);
  bool open = true;
  for (size_t at = 0; at < bytes.size() && open; at += chunk) {
    open = splitter.feed(bytes.substr(at, chunk));
  }
  if (open) splitter.finish();
  for (const auto& text : got) {
    // What the page receives reads as its own sorted value.
    const auto again = quorel::host::sse::parse_json_value(text);
    FUZZ_CHECK(again && nlohmann::ordered_json::parse(text).dump() == again->dump());
  }
  if (!open) return 0;
  // The same bytes in one piece give the same values.
  std::vector<std::string> whole;
  LineSplitter one([&](std::string_view text) { whole.emplace_back(text); }, 4096);
  one.feed(bytes);
  one.finish();
  FUZZ_CHECK(whole == got);
  return 0;
}
