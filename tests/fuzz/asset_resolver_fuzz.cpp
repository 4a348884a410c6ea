// The asset resolver over any request path: always an answer (the page shell at worst) with a
// content type, and HTML always with its policy header.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "quorel/context/context.hpp"
#include "quorel/context/resolver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto& table = quorel::context::embedded_assets();
  const auto asset = quorel::context::resolve_asset(table, path);
  FUZZ_CHECK(asset);
  FUZZ_CHECK(!asset->mime.empty());
  if (asset->mime.rfind("text/html", 0) == 0) FUZZ_CHECK(asset->csp);
  return 0;
}
