#include "lib/json_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/text_decoding.hpp"

namespace quorel::host::sse {
namespace {

// Byte order, as std::string compares; a plain loop, since event keys are a few bytes and a
// library call costs more than comparing them.
bool key_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    const auto x = static_cast<unsigned char>(a[k]);
    const auto y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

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
  JsonParser(std::string_view text, CheckScratch& scratch, OuterMembers* outer = nullptr)
      : s_(text), keys_(&scratch), outer_(outer) {}

  bool at_end() const { return i_ == s_.size(); }
  bool as_page_sees_it() const { return as_is_; }
  // The value is an object whose members' values all read as they are: sorting its members is
  // all the page's value needs.
  bool outer_sortable() const { return outer_object_ && inner_as_is_; }

  void skip_white_space() {
    // A byte above the blank ends it at once: the usual case, between the tokens of compact text.
    while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= ' ' &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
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

  // A key as check_object keeps it: a span of the text where it has no escape (the usual case,
  // nothing copied), else its unescaped text in (*keys_)[slot].
  struct Key {
    size_t at = 0, size = 0;
    bool owned = false;
  };
  std::string_view key_text(const Key& k, size_t slot) const {
    return k.owned ? std::string_view((*keys_)[slot]) : s_.substr(k.at, k.size);
  }

  // Reads an object's members keeping only whether its keys rise strictly: then the page's
  // sorted value has them in the text's order, with no repeat to drop. The outermost object's
  // members are also noted in *outer_ when asked for.
  bool check_object(int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;  // '{'
    const auto level = static_cast<size_t>(depth) * 2;
    if (keys_->size() < level + 2) keys_->resize(level + 2);
    OuterMembers* const outer = depth == 1 ? outer_ : nullptr;
    size_t count = 0;
    Key previous;
    skip_white_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return closed_outer(outer, count);
    }
    for (;;) {
      skip_white_space();
      const size_t key_at = i_;
      if (i_ == s_.size() || s_[i_] != '"') return false;
      escaped_ = false;
      if (!string(nullptr)) return false;
      const size_t key_end = i_;
      Key key{key_at + 1, key_end - key_at - 2, false};
      if (escaped_) {
        // Unescaped into this level's slot, read afresh through key_text: the vector may grow
        // (and move the slots) below this object.
        std::string& text = (*keys_)[level + 1];
        text.clear();
        i_ = key_at;
        (void)string(&text);
        key.owned = true;
      }
      const std::string_view key_view = key_text(key, level + 1);
      if (count > 0 && !key_less(key_text(previous, level), key_view)) {
        as_is_ = false;
        if (depth != 1) inner_as_is_ = false;
      }
      if (outer) {
        if (count == outer->list.size()) outer->list.emplace_back();
        OuterMember& m = outer->list[count];
        m.key_at = key_at;
        m.key_end = key_end;
        m.escaped = key.owned;
        if (key.owned) m.unescaped.assign(key_view);
      }
      if (key.owned) (*keys_)[level].swap((*keys_)[level + 1]);
      previous = key;
      skip_white_space();
      if (i_ == s_.size() || s_[i_] != ':') return false;
      ++i_;
      skip_white_space();
      const size_t value_at = i_;
      Out v{};
      if (!value(v, depth)) return false;
      if (outer) {
        outer->list[count].value_at = value_at;
        outer->list[count].value_end = i_;
      }
      ++count;
      const After next = after_item('}');
      if (next != After::kMore) return next == After::kClosed && closed_outer(outer, count);
    }
  }

  bool closed_outer(OuterMembers* outer, size_t count) {
    if (outer) {
      outer->list.resize(count);
      outer_object_ = true;
    }
    return true;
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

  // Moves past the plain run of a string's text (up to a quote, a backslash, a control byte or
  // the end), sixteen or eight bytes at a time; true when a byte of the run is not ASCII, so
  // that the run needs a UTF-8 check.
  bool skip_plain_run() {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    // A local cursor, so that it stays in a register; i_ is written once on the way out.
    const char* const data = s_.data();
    const size_t n = s_.size();
    size_t i = i_;
    uint64_t seen = 0;  // the run's bytes or-ed together, for their high bits
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    unsigned high_seen = 0;
    while (n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i stops =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
      const auto stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (stop != 0) {
        const int k = std::countr_zero(stop);
        i_ = i + static_cast<size_t>(k);
        return (high_seen | (high & ((1u << k) - 1))) != 0;
      }
      high_seen |= high;
      i += 16;
    }
    if (high_seen != 0) seen = kHigh;
#endif
    while (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, data + i, 8);
      // The high bit of each byte below 0x20, equal to '"' or equal to '\\' (the lowest one
      // exact: a borrow only runs upwards from a byte that is flagged itself).
      const uint64_t stop =
          ((w - kOnes * 0x20) | ((w ^ (kOnes * '"')) - kOnes) | ((w ^ (kOnes * '\\')) - kOnes)) &
          ~w & kHigh;
      if (stop != 0) {
        if constexpr (std::endian::native == std::endian::little) {
          const int k = std::countr_zero(stop) / 8;
          seen |= w & ((uint64_t{1} << (8 * k)) - 1);
          i_ = i + static_cast<size_t>(k);
          return (seen & kHigh) != 0;
        }
        break;
      }
      seen |= w;
      i += 8;
    }
    while (i < n) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      seen |= c;
      ++i;
    }
    i_ = i;
    return (seen & kHigh) != 0;
  }

  // Appends the string's text to `out` when given; checks it either way. Notes in escaped_ a
  // string that holds an escape.
  bool string(std::string* out) {
    ++i_;  // '"'
    for (;;) {
      const size_t start = i_;
      const bool ascii = !skip_plain_run();
      const auto run = s_.substr(start, i_ - start);
      if (!ascii && !valid_utf8(run)) return false;
      if (out) out->append(run);
      if (i_ == s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      if (s_[i_++] == '"') return true;
      escaped_ = true;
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
    if (integral && last - first == 2 && *first == '-') as_is_ = inner_as_is_ = false;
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

  std::string_view s_;
  size_t i_ = 0;
  Scratch* members_ = nullptr;
  CheckScratch* keys_ = nullptr;
  OuterMembers* outer_ = nullptr;
  bool as_is_ = true;
  bool inner_as_is_ = true;  // as_is_ but for the order of the outermost object's keys
  bool outer_object_ = false;
  bool escaped_ = false;
};

// A noted member's key: its text between the quotes, or unescaped.
std::string_view key_of(std::string_view text, const OuterMember& m) {
  return m.escaped ? std::string_view(m.unescaped)
                   : std::string_view(text.data() + m.key_at + 1, m.key_end - m.key_at - 2);
}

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

Checked check_json_value(std::string_view text, CheckScratch& scratch, OuterMembers* outer) {
  JsonParser<false> p(text, scratch, outer);
  std::nullptr_t nothing = nullptr;
  const bool ok = p.value(nothing, 0) && (p.skip_white_space(), p.at_end());
  if (outer) outer->sortable = ok && p.outer_sortable();
  if (!ok) return Checked::kInvalid;
  return p.as_page_sees_it() ? Checked::kAsIs : Checked::kReorder;
}

void write_sorted_members(std::string_view text, const OuterMembers& outer, std::string& out) {
  const auto& members = outer.list;
  const size_t n = members.size();
  // The members' order by key, stable; events have a handful, sorted here by insertion on keys
  // read once, without allocating; any more by stable_sort.
  struct Sorted {
    std::string_view key;
    size_t member;
  };
  // Raw room for the usual handful: no entry is made before it is written.
  alignas(Sorted) std::byte small[16 * sizeof(Sorted)];
  std::vector<Sorted> large;
  auto* order = reinterpret_cast<Sorted*>(small);
  if (n > 16) {
    large.resize(n);
    order = large.data();
  }
  for (size_t k = 0; k < n; ++k) new (order + k) Sorted{key_of(text, members[k]), k};
  if (n <= 16) {
    for (size_t k = 1; k < n; ++k) {
      const Sorted at = order[k];
      size_t j = k;
      for (; j > 0 && key_less(at.key, order[j - 1].key); --j) order[j] = order[j - 1];
      order[j] = at;
    }
  } else {
    std::stable_sort(order, order + n,
                     [](const Sorted& a, const Sorted& b) { return key_less(a.key, b.key); });
  }
  // Of equal keys (now adjacent, in source order) the last one wins: the others are marked off.
  size_t size = 2;
  for (size_t k = 0; k < n; ++k) {
    if (k + 1 < n && !key_less(order[k].key, order[k + 1].key)) {
      order[k].member = SIZE_MAX;
      continue;
    }
    const auto& m = members[order[k].member];
    size += (m.key_end - m.key_at) + (m.value_end - m.value_at) + 2;
  }
  out.resize(size);
  char* w = out.data();
  *w++ = '{';
  for (size_t k = 0; k < n; ++k) {
    if (order[k].member == SIZE_MAX) continue;
    const auto& m = members[order[k].member];
    if (w != out.data() + 1) *w++ = ',';
    if (m.value_at == m.key_end + 1) {
      // "key":value with nothing between them: one copy.
      std::memcpy(w, text.data() + m.key_at, m.value_end - m.key_at);
      w += m.value_end - m.key_at;
      continue;
    }
    std::memcpy(w, text.data() + m.key_at, m.key_end - m.key_at);
    w += m.key_end - m.key_at;
    *w++ = ':';
    std::memcpy(w, text.data() + m.value_at, m.value_end - m.value_at);
    w += m.value_end - m.value_at;
  }
  *w++ = '}';
  out.resize(static_cast<size_t>(w - out.data()));
}

}  // namespace quorel::host::sse
