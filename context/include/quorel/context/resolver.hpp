// Serving rule for requests to the app origin: a path maps to a table entry, the page shell
// for anything else, with the content type and, for HTML, the policy header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorel/context/assets.hpp"
#include "shell/app.hpp"

namespace quorel::context {

// Longer decoded paths name no file; they get the page shell without further lookups.
inline constexpr size_t MAX_ASSET_PATH = 4096;

// Decodes %XX escapes (malformed escapes stay as they are); invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view path);

// Replaces each maximal invalid UTF-8 subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The content type from the file signature (except for ".svg"), then from the extension of
// the requested path; "text/html" when neither decides.
std::string content_type(std::string_view path, std::string_view bytes);

// The response for a request path (a query or fragment, if passed along, is ignored). Nothing
// only when even the page shell is unavailable.
std::optional<shell::Asset> resolve_asset(const EmbeddedAssets& table, std::string_view path);

}  // namespace quorel::context
