// A strict URL parser for the scope checks: anything it cannot read unambiguously is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::context {

struct Url {
  std::string scheme;  // lower case
  bool has_authority = false;
  bool has_userinfo = false;
  std::string host;              // lower case; "[...]" kept for IPv6
  std::optional<uint16_t> port;  // as written
  std::string rest;              // path, query and fragment

  // The written port, else 80 for http and ws, 443 for https and wss.
  std::optional<uint16_t> effective_port() const;
};

// Nothing for control characters, spaces, backslashes, a malformed scheme, host or port.
std::optional<Url> parse_url(std::string_view text);

}  // namespace quorel::context
