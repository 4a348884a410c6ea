/*
 * Scans a page once from left to right for script elements, without building a tree. html_scripts
 * jumps from one "<" to the next, passes over comments, and lets parse_attributes find where a
 * start tag ends and whether it has a src. Input that breaks off inside a comment, tag or script
 * ends the scan, and the scripts found before it are kept.
 */
#include "html_scripts.hpp"

#include <cctype>

namespace quorel::generator {
namespace {

// The cast matters for bytes above 0x7f, since tolower is undefined for negative values other than
// EOF.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Only the text is lowered, so word must be given in lower case.
bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Parses the attributes of a start tag from `at` (just after the tag name) to its ">".
// Returns the position after ">", or npos.
size_t parse_attributes(std::string_view s, size_t at, std::optional<std::string>& src) {
  size_t i = at;
  while (i < s.size()) {
    while (i < s.size() && (is_space(s[i]) || s[i] == '/')) ++i;
    if (i >= s.size()) return std::string_view::npos;
    if (s[i] == '>') return i + 1;
    std::string name;
    while (i < s.size() && !is_space(s[i]) && s[i] != '=' && s[i] != '>' && s[i] != '/') {
      name += lower(s[i++]);
    }
    while (i < s.size() && is_space(s[i])) ++i;
    std::string value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && is_space(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const char q = s[i++];
        // Searching for the closing quote lets a quoted value contain ">" without ending the tag.
        const size_t end = s.find(q, i);
        if (end == std::string_view::npos) return end;
        value = std::string(s.substr(i, end - i));
        i = end + 1;
      } else {
        while (i < s.size() && !is_space(s[i]) && s[i] != '>') value += s[i++];
      }
    }
    // A src with no value still sets the optional, to an empty string, so such a script is not
    // taken as inline.
    if (name == "src") src = value;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<HtmlScript> html_scripts(std::string_view s) {
  std::vector<HtmlScript> out;
  size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (s.compare(i, 4, "<!--") == 0) {
      const size_t end = s.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    // The character after the name must end it, so "<scripts>" is not matched.
    if (!starts_with_ci(s, i + 1, "script") || i + 7 >= s.size() ||
        !(is_space(s[i + 7]) || s[i + 7] == '>' || s[i + 7] == '/')) {
      ++i;
      continue;
    }
    std::optional<std::string> src;
    const size_t body = parse_attributes(s, i + 7, src);
    if (body == std::string_view::npos) break;
    size_t close = body;
    while ((close = s.find('<', close)) != std::string_view::npos &&
           !(s.compare(close, 2, "</") == 0 && starts_with_ci(s, close + 2, "script"))) {
      ++close;
    }
    if (close == std::string_view::npos) break;
    HtmlScript script;
    if (src) {
      script.src = *src;
    } else {
      // The text is copied untrimmed, because a content-security hash covers the exact bytes
      // between the tags.
      script.inline_text = std::string(s.substr(body, close - body));
    }
    out.push_back(std::move(script));
    // Steps over the eight characters of "</script"; the rest of the end tag is passed by the next
    // search for "<".
    i = close + 8;
  }
  return out;
}

}  // namespace quorel::generator
