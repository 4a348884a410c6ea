/*
 * Merges content hashes into a content-security policy and writes it back as one header value.
 * policy_header splits the text into directives, sorts the hashes into scripts and styles, lets
 * add_hashes extend the matching directive, and joins everything in the original order. Whitespace
 * is normalised on the way, and a directive that had to be created comes last.
 */
#include "quorel/context/csp.hpp"

#include <algorithm>
#include <vector>

namespace quorel::context {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

void add_hashes(std::vector<Directive>& directives, std::string_view name,
                const std::vector<std::string>& hashes) {
  // Returning early leaves the policy untouched; otherwise a new directive would appear and end
  // the fallback to default-src for that kind.
  if (hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back({std::string(name), {}});
    // push_back may reallocate the vector, so the iterator is taken afresh.
    it = directives.end() - 1;
  }
  auto& src = it->sources;
  if (std::find(src.begin(), src.end(), "'self'") == src.end()) src.insert(src.begin(), "'self'");
  src.insert(src.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::string policy_header(std::string_view policy, std::span<const CspHash> hashes) {
  std::vector<Directive> directives;
  size_t start = 0;
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_words(policy.substr(start, end - start));
    // Empty pieces, as from a trailing ";" or an empty policy, yield no words and are dropped,
    // which also keeps words.front() valid.
    if (!words.empty()) {
      Directive d{words.front(), {words.begin() + 1, words.end()}};
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
  for (const auto& h : hashes) {
    (h.kind == CspHash::Kind::Script ? scripts : styles).emplace_back(h.source);
  }
  add_hashes(directives, "script-src", scripts);
  add_hashes(directives, "style-src", styles);

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace quorel::context
