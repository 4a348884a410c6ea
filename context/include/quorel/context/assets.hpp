// The table of embedded web assets: one Brotli stream per built file, keyed by request path,
// with the content-security hashes computed when the table was generated.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorel::context {

// One stored file: "/" + its path inside the built front end, and its compressed bytes.
struct AssetEntry {
  std::string_view path;
  std::string_view stored;
};

struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view source;  // "'sha256-<base64>'"
};

struct PageHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

// Read-only and shared: every request decompresses into its own buffers.
struct EmbeddedAssets {
  std::span<const AssetEntry> assets;  // sorted by path
  std::span<const CspHash> global_hashes;
  std::span<const PageHashes> page_hashes;  // sorted by path

  const AssetEntry* find(std::string_view path) const;
  // The decoded bytes; nothing when the key is unknown or its stream does not decode.
  std::optional<std::string> get(std::string_view path) const;
  // The global hashes in table order, then those of the page at path.
  std::vector<CspHash> csp_hashes(std::string_view path) const;
};

// The table generated from the built front end.
const EmbeddedAssets& embedded_assets();

// Decodes one whole Brotli stream through 4,096-byte working buffers; nothing when it fails,
// is truncated or carries bytes after its end.
std::optional<std::string> brotli_decode(std::string_view stored);

}  // namespace quorel::context
