#include "quorel/context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quorel::context {
namespace {

constexpr size_t WORK_BUFFER = 4096;

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::string> brotli_decode(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  uint8_t in_buf[WORK_BUFFER];
  uint8_t out_buf[WORK_BUFFER];
  size_t consumed = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = in_buf;
  for (;;) {
    if (avail_in == 0 && consumed < stored.size()) {
      const size_t n = std::min(WORK_BUFFER, stored.size() - consumed);
      std::memcpy(in_buf, stored.data() + consumed, n);
      consumed += n;
      avail_in = n;
      next_in = in_buf;
    }
    size_t avail_out = WORK_BUFFER;
    uint8_t* next_out = out_buf;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(out_buf), WORK_BUFFER - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A stream followed by anything else is not one we wrote.
        if (avail_in != 0 || consumed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

const AssetEntry* EmbeddedAssets::find(std::string_view path) const {
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const AssetEntry* e = find(path);
  if (!e) return std::nullopt;
  return brotli_decode(e->stored);
}

std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view path) const {
  std::vector<CspHash> out(global_hashes.begin(), global_hashes.end());
  auto it = std::lower_bound(page_hashes.begin(), page_hashes.end(), path,
                             [](const PageHashes& e, std::string_view p) { return e.path < p; });
  if (it != page_hashes.end() && it->path == path) {
    out.insert(out.end(), it->hashes.begin(), it->hashes.end());
  }
  return out;
}

}  // namespace quorel::context
