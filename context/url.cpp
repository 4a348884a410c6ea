#include "quorel/context/url.hpp"

namespace quorel::context {
namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool host_char(char c) { return alpha(c) || digit(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::optional<uint16_t> Url::effective_port() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

std::optional<Url> parse_url(std::string_view s) {
  for (unsigned char c : s) {
    // Browsers and HTTP clients disagree on these; refusing them keeps one reading.
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  Url u;
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !alpha(s[0])) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    if (!(alpha(c) || digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    u.scheme += lower(c);
  }
  std::string_view rest = s.substr(colon + 1);
  if (rest.substr(0, 2) != "//") {
    u.rest = std::string(rest);
    return u;
  }
  rest.remove_prefix(2);
  u.has_authority = true;
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  u.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    for (char c : authority.substr(1, close - 1)) {
      if (!(digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')) {
        return std::nullopt;
      }
      u.host += lower(c);
    }
    u.host = "[" + u.host + "]";
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority[0] != ':') return std::nullopt;
      port = authority.substr(1);
    }
  } else {
    const size_t pc = authority.find(':');
    std::string_view host = authority.substr(0, pc);
    if (pc != std::string_view::npos) port = authority.substr(pc + 1);
    for (char c : host) {
      if (!host_char(c)) return std::nullopt;
      u.host += lower(c);
    }
  }
  if (u.host.empty()) return std::nullopt;
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    uint32_t v = 0;
    for (char c : port) {
      if (!digit(c)) return std::nullopt;
      v = v * 10 + uint32_t(c - '0');
    }
    if (v > 65535) return std::nullopt;
    u.port = uint16_t(v);
  }
  return u;
}

}  // namespace quorel::context
