#include "lib/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "lib/text_decoding.hpp"

namespace quorel::host::sse {
namespace {

// A strict JSON reader that builds the page's value directly: objects sorted by key, a repeated
// key keeping its last value. The general-purpose parser reads a byte at a time and builds a tree
// that would then be copied once more; this is several times faster on event-sized lines.
// Recursion is bounded by kMaxDepth. Without kBuild it only reads: the same verdict, and whether
// the text already is the page's value (see check_json_value).
template <bool kBuild>
class JsonParser {
 public:
  using json = nlohmann::ordered_json;
  // What a value is read into: the value itself, or nothing.
  using Out = std::conditional_t<kBuild, json, const std::nullptr_t>;

  JsonParser(std::string_view text, Scratch& scratch) : s_(text), members_(&scratch) {}
  JsonParser(std::string_view text, CheckScratch& scratch) : s_(text), keys_(&scratch) {}

  bool at_end() const { return i_ == s_.size(); }
  bool as_page_sees_it() const { return as_is_; }

  void skip_white_space() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }

  // An outermost object whose members' values all read as they are: each member's key (as
  // text) and the spans of its quoted key and of its value, in the text's order. False for any
  // other value, which then has to be built.
  bool outer_members(std::vector<OuterMember>& members) {
    members.clear();
    skip_white_space();
    if (i_ == s_.size() || s_[i_] != '{') return false;
    ++i_;
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    for (;;) {
      skip_white_space();
      OuterMember& m = members.emplace_back();
      m.key_at = i_;
      if (!member_key(m.key)) return false;
      m.key_end = s_.rfind('"', i_ - 1) + 1;  // i_ - 1 is the colon
      skip_white_space();
      m.value_at = i_;
      Out v{};
      if (!value(v, 1) || !as_is_) return false;
      m.value_end = i_;
      const After next = after_item('}');
      if (next != After::kMore) return next == After::kClosed;
    }
  }

  bool value(Out& out, int depth) {
    skip_white_space();
    if (i_ == s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        if constexpr (kBuild) {
          return object(out, depth + 1);
        } else {
          return check_object(depth + 1);
        }
      case '[':
        return array(out, depth + 1);
      case '"': {
        if constexpr (kBuild) {
          std::string str;
          if (!string(&str)) return false;
          out = std::move(str);
          return true;
        } else {
          return string(nullptr);
        }
      }
      case 't':
        return literal("true", out, true);
      case 'f':
        return literal("false", out, false);
      case 'n':
        return literal("null", out, nullptr);
      default:
        return number(out);
    }
  }

 private:
  template <class V>
  bool literal(std::string_view word, Out& out, V v) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    if constexpr (kBuild) out = json(v);
    return true;
  }

  // A member's key and its colon, the key's text into `key`.
  bool member_key(std::string& key) {
    skip_white_space();
    if (i_ == s_.size() || s_[i_] != '"') return false;
    if (!string(&key)) return false;
    skip_white_space();
    if (i_ == s_.size() || s_[i_] != ':') return false;
    ++i_;
    return true;
  }

  // After a member or an item: kMore for a comma, kClosed for the closing bracket.
  enum class After { kMore, kClosed, kBad };
  After after_item(char close) {
    skip_white_space();
    if (i_ == s_.size()) return After::kBad;
    if (s_[i_] == ',') {
      ++i_;
      return After::kMore;
    }
    if (s_[i_] != close) return After::kBad;
    ++i_;
    return After::kClosed;
  }

  // Reads an object's members keeping only whether its keys rise strictly: then the page's
  // sorted value has them in the text's order, with no repeat to drop.
  bool check_object(int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;  // '{'
    const auto level = static_cast<size_t>(depth) * 2;
    if (keys_->size() < level + 2) keys_->resize(level + 2);
    bool first = true;
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      // The previous key and this one; the vector may grow (and move them) below this object.
      std::string& key = (*keys_)[level + 1];
      key.clear();
      if (!member_key(key)) return false;
      if (!first && !((*keys_)[level] < key)) as_is_ = false;
      first = false;
      (*keys_)[level].swap((*keys_)[level + 1]);
      Out v{};
      if (!value(v, depth)) return false;
      const After next = after_item('}');
      if (next != After::kMore) return next == After::kClosed;
    }
  }

  bool object(json& out, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;  // '{'
    // Members of every open object share one stack; this object's are those above `base`.
    const size_t base = members_->size();
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
    } else {
      for (;;) {
        members_->emplace_back();
        if (!member_key(members_->back().first)) return false;
        json v;
        if (!value(v, depth)) return false;
        (*members_)[members_->size() - 1].second = std::move(v);
        const After next = after_item('}');
        if (next == After::kBad) return false;
        if (next == After::kClosed) break;
      }
    }
    const auto first = members_->begin() + static_cast<std::ptrdiff_t>(base);
    const auto last = members_->end();
    const size_t n = members_->size() - base;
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
    members_->resize(base);
    return true;
  }

  bool array(Out& out, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;  // '['
    if constexpr (kBuild) out = json::array();
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      Out item{};
      if (!value(item, depth)) return false;
      if constexpr (kBuild) out.template get_ref<json::array_t&>().push_back(std::move(item));
      const After next = after_item(']');
      if (next != After::kMore) return next == After::kClosed;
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

  // Appends the string's text to `out` when given; checks it either way.
  bool string(std::string* out) {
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
      if (out) out->append(run);
      if (i_ == s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      if (s_[i_++] == '"') return true;
      if (i_ == s_.size()) return false;
      const char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          plain = e;
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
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
          if (out) append_utf8(*out, u);
          break;
        }
        default:
          return false;
      }
      if (plain != 0 && out) out->push_back(plain);
    }
  }

  bool number(Out& out) {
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
    // The page reads "-0" as minus zero; the page's value has it as 0.
    if (integral && last - first == 2 && *first == '-') as_is_ = false;
    // Up to 18 digits always fit 64 bits: nothing more to check.
    if (!kBuild && integral && last - first <= 19) return true;
    if (integral) {
      if (*first == '-') {
        int64_t v = 0;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          if constexpr (kBuild) out = v;
          return true;
        }
      } else {
        uint64_t v = 0;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          if constexpr (kBuild) out = v;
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
    if constexpr (kBuild) out = d;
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
  Scratch* members_ = nullptr;
  CheckScratch* keys_ = nullptr;
  bool as_is_ = true;
};

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text, Scratch& scratch) {
  JsonParser<true> p(text, scratch);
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

Checked check_json_value(std::string_view text, CheckScratch& scratch) {
  JsonParser<false> p(text, scratch);
  std::nullptr_t nothing = nullptr;
  if (!p.value(nothing, 0) || (p.skip_white_space(), !p.at_end())) return Checked::kInvalid;
  return p.as_page_sees_it() ? Checked::kAsIs : Checked::kReorder;
}

bool write_sorted_outer_members(std::string_view text, CheckScratch& scratch,
                                std::vector<OuterMember>& members, std::string& out) {
  JsonParser<false> p(text, scratch);
  if (!p.outer_members(members) || (p.skip_white_space(), !p.at_end())) return false;
  std::stable_sort(members.begin(), members.end(),
                   [](const OuterMember& a, const OuterMember& b) { return a.key < b.key; });
  out.clear();
  out += '{';
  for (size_t k = 0; k < members.size(); ++k) {
    // Of equal keys (now adjacent, in source order) the last one wins.
    if (k + 1 < members.size() && members[k + 1].key == members[k].key) continue;
    if (out.size() > 1) out += ',';
    const auto& m = members[k];
    out.append(text.substr(m.key_at, m.key_end - m.key_at));
    out += ':';
    out.append(text.substr(m.value_at, m.value_end - m.value_at));
  }
  out += '}';
  return true;
}

}  // namespace quorel::host::sse
