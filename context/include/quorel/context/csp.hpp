// The content-security policies and the policy header of a served HTML page.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quorel/context/assets.hpp"

namespace quorel::context {

// Applied to every HTML page of the release build.
inline constexpr std::string_view RELEASE_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' "
    "data: blob:; media-src *; script-src 'self' 'unsafe-inline' 'unsafe-eval' "
    "'wasm-unsafe-eval'; connect-src * ws: wss:; worker-src 'self' blob: data:; object-src "
    "'none';";

// Only for runs that load the pages from the development server, which this build never does.
inline constexpr std::string_view DEVELOPMENT_POLICY =
    "default-src 'self'; media-src *; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "connect-src * ws: wss:;";

// The policy with the script hashes appended to script-src and the style hashes to style-src
// ("'self'" first when hashes are added); directives written back joined by "; ".
std::string policy_header(std::string_view policy, std::span<const CspHash> hashes);

}  // namespace quorel::context
