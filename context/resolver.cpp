#include "quorel/context/resolver.hpp"

#include <array>
#include <iostream>

#include "quorel/context/csp.hpp"

namespace quorel::context {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(s[i]) != word[i]) return false;
  }
  return true;
}

bool looks_like_html(std::string_view b) {
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  size_t i = 0;
  while (i < b.size() &&
         (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f')) {
    ++i;
  }
  b.remove_prefix(i);
  for (std::string_view tag : {"<!doctype html", "<html"}) {
    if (starts_with_ci(b, tag)) {
      if (b.size() == tag.size()) return true;
      const char next = b[tag.size()];
      return next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r';
    }
  }
  return false;
}

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s.substr(0, 200)) out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    // The first continuation byte has its own range; the rest are 0x80..0xBF.
    size_t k = 1;
    for (; k <= need && i + k < s.size(); ++k) {
      const unsigned char b = byte(i + k);
      const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
    }
    if (k > need) {
      out.append(s.substr(i, need + 1));
      i += need + 1;
    } else {
      out += REPLACEMENT;
      i += k;
    }
  }
  return out;
}

std::string percent_decode(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const int h = hex(path[i + 1]);
      const int l = hex(path[i + 2]);
      if (h >= 0 && l >= 0) {
        raw += char(h * 16 + l);
        i += 2;
        continue;
      }
    }
    raw += path[i];
  }
  return utf8_lossy(raw);
}

std::string content_type(std::string_view path, std::string_view bytes) {
  if (!ends_with(path, ".svg")) {
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "image/png";
    if (bytes.substr(0, 4) == "wOF2") return "application/font-woff";
    if (looks_like_html(bytes)) return "text/html";
  }
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = path.substr(dot + 1);
    if (ext == "js") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "html") return "text/html";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "json") return "application/json";
    if (ext == "ico") return "image/vnd.microsoft.icon";
  }
  return "text/html";
}

std::optional<shell::Asset> resolve_asset(const EmbeddedAssets& table, std::string_view path) {
  const size_t query = path.find_first_of("?#");
  if (query != std::string_view::npos) path = path.substr(0, query);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string p = percent_decode(path);
  if (p.empty()) {
    p = "index.html";
  } else if (p.front() == '/') {
    p.erase(0, 1);
  }

  std::array<std::string, 4> candidates;
  size_t n = 0;
  if (p.size() <= MAX_ASSET_PATH) {
    candidates[n++] = "/" + p;
    candidates[n++] = "/" + p + ".html";
    candidates[n++] = "/" + p + "/index.html";
  }
  candidates[n++] = "/index.html";

  for (size_t i = 0; i < n; ++i) {
    auto bytes = table.get(candidates[i]);
    if (!bytes) continue;
    shell::Asset asset;
    asset.mime = content_type(p, *bytes);
    if (ends_with(candidates[i], ".html")) {
      const auto hashes = table.csp_hashes(candidates[i]);
      asset.csp = policy_header(RELEASE_POLICY, hashes);
    }
    asset.body = std::move(*bytes);
    return asset;
  }
  std::cerr << "asset not found: " << printable(p) << "\n";
  return std::nullopt;
}

}  // namespace quorel::context
