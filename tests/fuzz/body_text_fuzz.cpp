// An error answer's body under any Content-Type value: the text is always well-formed UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/text_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "<content type>\n<body>"; no line feed: no header.
  const size_t nl = input.find('\n');
  std::optional<std::string_view> type;
  std::string_view body = input;
  if (nl != std::string_view::npos) {
    type = input.substr(0, nl);
    body = input.substr(nl + 1);
  }
  const std::string text = quorel::host::sse::decode_body_text(body, type);
  // Valid UTF-8 goes through the decoder unchanged.
  std::string again;
  quorel::host::sse::Utf8Decoder d;
  d.decode(text, again);
  d.finish(again);
  FUZZ_CHECK(again == text);
  return 0;
}
