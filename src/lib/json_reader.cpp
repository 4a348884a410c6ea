#include "lib/json_reader.hpp"

#include <charconv>
#include <utility>

#include "lib/text_decoding.hpp"

namespace quorel::host::sse {
namespace {

// A strict JSON reader that builds the page's value directly: objects sorted by key, a repeated
// key keeping its last value. The general-purpose parser reads a byte at a time and builds a tree
// that would then be copied once more; this is several times faster on event-sized lines.
// Recursion is bounded by kMaxDepth.
class JsonParser {
 public:
  using json = nlohmann::ordered_json;

  JsonParser(std::string_view text, Scratch& scratch) : s_(text), members_(scratch) {}

  bool at_end() const { return i_ == s_.size(); }

  void skip_white_space() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }

  bool value(json& out, int depth) {
    skip_white_space();
    if (i_ == s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string str;
        if (!string(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't':
        return literal("true", out, json(true));
      case 'f':
        return literal("false", out, json(false));
      case 'n':
        return literal("null", out, json(nullptr));
      default:
        return number(out);
    }
  }

 private:
  bool literal(std::string_view word, json& out, json v) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    out = std::move(v);
    return true;
  }

  bool object(json& out, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;  // '{'
    // Members of every open object share one stack; this object's are those above `base`.
    const size_t base = members_.size();
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
    } else {
      for (;;) {
        skip_white_space();
        if (i_ == s_.size() || s_[i_] != '"') return false;
        members_.emplace_back();
        if (!string(members_.back().first)) return false;
        skip_white_space();
        if (i_ == s_.size() || s_[i_] != ':') return false;
        ++i_;
        json v;
        if (!value(v, depth)) return false;
        members_[members_.size() - 1].second = std::move(v);
        skip_white_space();
        if (i_ == s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (s_[i_] != '}') return false;
        ++i_;
        break;
      }
    }
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
    const auto last = members_.end();
    const size_t n = members_.size() - base;
    auto by_key = [](const Member& a, const Member& b) { return a.first < b.first; };
    if (n <= 16) {
      // Insertion sort: stable, no allocation, and events have a handful of members.
      for (auto it = first + (n > 0 ? 1 : 0); it < last; ++it) {
        for (auto j = it; j != first && by_key(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
      }
    } else {
      std::stable_sort(first, last, by_key);
    }
    out = json::object();
    auto& target = out.get_ref<json::object_t&>();
    target.reserve(n);
    for (auto it = first; it != last; ++it) {
      // Of equal keys (now adjacent, in source order) the last one wins.
      if (it + 1 != last && (it + 1)->first == it->first) continue;
      target.json::object_t::Container::emplace_back(std::move(it->first), std::move(it->second));
    }
    members_.resize(base);
    return true;
  }

  bool array(json& out, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;  // '['
    out = json::array();
    auto& items = out.get_ref<json::array_t&>();
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      json item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      skip_white_space();
      if (i_ == s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != ']') return false;
      ++i_;
      return true;
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(uint32_t& out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(s_[i_ + k]);
      if (h < 0) return false;
      out = out << 4 | static_cast<uint32_t>(h);
    }
    i_ += 4;
    return true;
  }

  bool string(std::string& out) {
    ++i_;  // '"'
    for (;;) {
      const size_t start = i_;
      bool ascii = true;
      while (i_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (kStringStop[c]) {
          if (c < 0x80) break;
          ascii = false;
        }
        ++i_;
      }
      const auto run = s_.substr(start, i_ - start);
      if (!ascii && !valid_utf8(run)) return false;
      out.append(run);
      if (i_ == s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      if (s_[i_++] == '"') return true;
      if (i_ == s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          uint32_t u = 0;
          if (!hex4(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t low = 0;
            if (s_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, u);
          break;
        }
        default:
          return false;
      }
    }
  }

  bool number(json& out) {
    const size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (!digit()) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      integral = false;
      ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    bool negative_exponent = false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) negative_exponent = s_[i_++] == '-';
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    if (integral) {
      if (*first == '-') {
        int64_t v = 0;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          out = v;
          return true;
        }
      } else {
        uint64_t v = 0;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          out = v;
          return true;
        }
      }
      // Too large for 64 bits: read as a float, as the general parser does.
    }
    double d = 0;
    const auto r = std::from_chars(first, last, d);
    if (r.ptr != last) return false;
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large is no number.
      if (!negative_exponent) return false;
      d = *first == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      return false;
    }
    out = d;
    return true;
  }

  using Member = Scratch::value_type;

  // Bytes that end a plain run inside a string: quote, backslash, controls; and the non-ASCII
  // ones, which only mark the run for a UTF-8 check.
  static constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
  }();

  std::string_view s_;
  size_t i_ = 0;
  Scratch& members_;
};

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text, Scratch& scratch) {
  JsonParser p(text, scratch);
  nlohmann::ordered_json value;
  const bool ok = p.value(value, 0) && (p.skip_white_space(), p.at_end());
  if (!ok) {
    scratch.clear();
    return std::nullopt;
  }
  return value;
}

std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text) {
  Scratch scratch;
  return parse_json_value(text, scratch);
}

}  // namespace quorel::host::sse
