#include "lib/json_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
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

// Sorts members stably by `less`: events have a handful, sorted by insertion without
// allocating; any more by stable_sort.
template <class It, class Less>
void sort_members(It first, It last, Less less) {
  if (last - first > 16) {
    std::stable_sort(first, last, less);
    return;
  }
  for (It it = first; it != last; ++it) {
    auto at = std::move(*it);
    It j = it;
    for (; j != first && less(at, *(j - 1)); --j) *j = std::move(*(j - 1));
    *j = std::move(at);
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reading steps below take the read position and give back the next one, null where the
// text is refused: the position stays in a register through the descent.

const char* skip_white_space(const char* p, const char* end) {
  // A byte above the blank ends it at once: the usual case, between the tokens of compact text.
  while (p != end && static_cast<unsigned char>(*p) <= ' ' &&
         (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
    ++p;
  }
  return p;
}

// After a member or an item: past a comma (more to come), or past the closing bracket with
// `closed` set.
const char* after_item(const char* p, const char* end, char close, bool& closed) {
  p = skip_white_space(p, end);
  if (p == end) return nullptr;
  if (*p == ',') return p + 1;
  if (*p != close) return nullptr;
  closed = true;
  return p + 1;
}

const char* literal(const char* p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size())) {
    return nullptr;
  }
  return p + word.size();
}

// Past the plain run of a string's text that starts at `p` (up to a quote, a backslash, a
// control byte or the end), sixteen or eight bytes at a time; `high` set when a byte of the run
// is not ASCII, so that the run needs a UTF-8 check.
const char* skip_plain_run(const char* p, const char* end, bool& high) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  uint64_t seen = 0;  // the run's bytes or-ed together, for their high bits
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  unsigned high_seen = 0;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
    const auto bytes_high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stop != 0) {
      const int k = std::countr_zero(stop);
      high = (high_seen | (bytes_high & ((1u << k) - 1))) != 0;
      return p + k;
    }
    high_seen |= bytes_high;
    p += 16;
  }
  if (high_seen != 0) seen = kHigh;
#endif
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // The high bit of each byte below 0x20, equal to '"' or equal to '\\' (the lowest one
    // exact: a borrow only runs upwards from a byte that is flagged itself).
    const uint64_t stop =
        ((w - kOnes * 0x20) | ((w ^ (kOnes * '"')) - kOnes) | ((w ^ (kOnes * '\\')) - kOnes)) & ~w &
        kHigh;
    if (stop != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        const int k = std::countr_zero(stop) / 8;
        seen |= w & ((uint64_t{1} << (8 * k)) - 1);
        high = (seen & kHigh) != 0;
        return p + k;
      }
      break;
    }
    seen |= w;
    p += 8;
  }
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') break;
    seen |= c;
    ++p;
  }
  high = (seen & kHigh) != 0;
  return p;
}

// Four hex digits at `p` into `out`.
const char* hex4(const char* p, const char* end, uint32_t& out) {
  if (end - p < 4) return nullptr;
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_digit(p[k]);
    if (h < 0) return nullptr;
    out = out << 4 | static_cast<uint32_t>(h);
  }
  return p + 4;
}

// A string from its opening quote at `p` to past its closing one, checked: well-formed UTF-8,
// no control character, only JSON's escapes and no lone surrogate. `escaped` set when it holds
// an escape.
const char* scan_string(const char* p, const char* end, bool& escaped) {
  ++p;  // '"'
  for (;;) {
    const char* const start = p;
    bool high = false;
    p = skip_plain_run(p, end, high);
    if (high && !valid_utf8(std::string_view(start, static_cast<size_t>(p - start)))) {
      return nullptr;
    }
    if (p == end || static_cast<unsigned char>(*p) < 0x20) return nullptr;
    if (*p++ == '"') return p;
    escaped = true;
    if (p == end) return nullptr;
    switch (*p++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u': {
        uint32_t u = 0;
        p = hex4(p, end, u);
        if (!p || (u >= 0xDC00 && u <= 0xDFFF)) return nullptr;
        if (u >= 0xD800 && u <= 0xDBFF) {
          uint32_t low = 0;
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
          p = hex4(p + 2, end, low);
          if (!p || low < 0xDC00 || low > 0xDFFF) return nullptr;
        }
        break;
      }
      default:
        return nullptr;
    }
  }
}

// The text of a string scan_string took, between its quotes, with its escapes read.
void append_unescaped(const char* p, const char* end, std::string& out) {
  const auto hex = [end](const char* at) {
    uint32_t v = 0;
    (void)hex4(at, end, v);
    return v;
  };
  while (p != end) {
    const char* const run = p;
    while (p != end && *p != '\\') ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) return;
    static constexpr std::string_view kNamed = "bfnrt", kMeant = "\b\f\n\r\t";
    const char e = p[1];
    p += 2;
    if (e == 'u') {
      uint32_t u = hex(p);
      p += 4;
      if (u >= 0xD800 && u <= 0xDBFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (hex(p + 2) - 0xDC00);
        p += 6;
      }
      append_utf8(out, u);
    } else if (const size_t k = kNamed.find(e); k != std::string_view::npos) {
      out.push_back(kMeant[k]);
    } else {
      out.push_back(e);  // a quote, a backslash or a slash
    }
  }
}

struct NumberShape {
  bool integral = true;
  bool negative_exponent = false;
};

// A number in JSON's grammar from `p`; its value is number_value's to read.
const char* scan_number(const char* p, const char* end, NumberShape& shape) {
  auto digit = [&] { return p != end && *p >= '0' && *p <= '9'; };
  if (p != end && *p == '-') ++p;
  if (!digit()) return nullptr;
  if (*p == '0') {
    ++p;
  } else {
    while (digit()) ++p;
  }
  if (p != end && *p == '.') {
    shape.integral = false;
    ++p;
    if (!digit()) return nullptr;
    while (digit()) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    shape.integral = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) shape.negative_exponent = *p++ == '-';
    if (!digit()) return nullptr;
    while (digit()) ++p;
  }
  return p;
}

// The value of a number scan_number took: an integer where it fits 64 bits, else a float;
// nullopt for a float too large (one too small rounds to zero).
std::optional<nlohmann::ordered_json> number_value(const char* first, const char* last,
                                                   const NumberShape& shape) {
  if (shape.integral) {
    if (*first == '-') {
      int64_t v = 0;
      if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) return v;
    } else {
      uint64_t v = 0;
      if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) return v;
    }
  }
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  if (r.ptr != last) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    if (!shape.negative_exponent) return std::nullopt;
    d = *first == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return d;
}

// The text of a string scan_string took from `at` to `past` (quotes included).
void append_string_text(const char* at, const char* past, bool escaped, std::string& out) {
  if (escaped) {
    append_unescaped(at + 1, past - 1, out);
  } else {
    out.append(at + 1, static_cast<size_t>(past - at) - 2);
  }
}

// An object's members from its opening brace at `p` to past its closing one, for both readers:
// `member(key_at, key_end, escaped, value_at)` gets the key's span, quotes included, and where
// its value starts, and gives back the position past the value. Both loops are inlined into
// each reader: as calls they cost the check about 6 % more instructions per event.
template <class Member>
[[gnu::always_inline]] inline const char* read_members(const char* p, const char* end,
                                                       Member member) {
  p = skip_white_space(p + 1, end);
  if (p != end && *p == '}') return p + 1;
  for (;;) {
    p = skip_white_space(p, end);
    if (p == end || *p != '"') return nullptr;
    const char* const key_at = p;
    bool escaped = false;
    p = scan_string(p, end, escaped);
    if (!p) return nullptr;
    const char* const key_end = p;
    p = skip_white_space(p, end);
    if (p == end || *p != ':') return nullptr;
    p = member(key_at, key_end, escaped, skip_white_space(p + 1, end));
    if (!p) return nullptr;
    bool closed = false;
    p = after_item(p, end, '}', closed);
    if (!p || closed) return p;
  }
}

// An array's items from its opening bracket at `p` to past its closing one: `item(at)` reads
// one and gives back the position past it.
template <class Item>
[[gnu::always_inline]] inline const char* read_items(const char* p, const char* end, Item item) {
  p = skip_white_space(p + 1, end);
  if (p != end && *p == ']') return p + 1;
  for (;;) {
    p = item(p);
    if (!p) return nullptr;
    bool closed = false;
    p = after_item(p, end, ']', closed);
    if (!p || closed) return p;
  }
}

// A strict JSON reader that builds the page's value directly: objects sorted by key, a repeated
// key keeping its last value. The general-purpose parser reads a byte at a time and builds a tree
// that would then be copied once more; this is several times faster on event-sized lines.
// Recursion is bounded by kMaxDepth.
class JsonBuilder {
 public:
  using json = nlohmann::ordered_json;

  JsonBuilder(const char* end, Scratch& members) : end_(end), members_(members) {}

  const char* value(const char* p, json& out, int depth) {
    p = skip_white_space(p, end_);
    if (p == end_) return nullptr;
    switch (*p) {
      case '{':
        return object(p, out, depth + 1);
      case '[':
        return array(p, out, depth + 1);
      case '"': {
        std::string text;
        p = string(p, text);
        if (p) out = std::move(text);
        return p;
      }
      case 't':
        return word(p, "true", out, true);
      case 'f':
        return word(p, "false", out, false);
      case 'n':
        return word(p, "null", out, nullptr);
      default: {
        NumberShape shape;
        const char* const last = scan_number(p, end_, shape);
        if (!last) return nullptr;
        auto v = number_value(p, last, shape);
        if (!v) return nullptr;
        out = std::move(*v);
        return last;
      }
    }
  }

 private:
  template <class V>
  const char* word(const char* p, std::string_view text, json& out, V v) {
    p = literal(p, end_, text);
    if (p) out = json(v);
    return p;
  }

  const char* string(const char* p, std::string& out) const {
    bool escaped = false;
    const char* const past = scan_string(p, end_, escaped);
    if (past) append_string_text(p, past, escaped, out);
    return past;
  }

  const char* object(const char* p, json& out, int depth) {
    if (depth >= kMaxDepth) return nullptr;
    // Members of every open object share one stack; this object's are those above `base`.
    const size_t base = members_.size();
    p = read_members(p, end_,
                     [&](const char* key_at, const char* key_end, bool escaped, const char* at) {
                       // Nested objects push above this member and are gone again when its value is
                       // read.
                       const size_t member = members_.size();
                       members_.emplace_back();
                       append_string_text(key_at, key_end, escaped, members_[member].first);
                       json v;
                       at = value(at, v, depth);
                       if (at) members_[member].second = std::move(v);
                       return at;
                     });
    if (!p) return nullptr;
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
    const auto last = members_.end();
    const size_t n = members_.size() - base;
    sort_members(first, last, [](const Member& a, const Member& b) { return a.first < b.first; });
    out = json::object();
    auto& target = out.get_ref<json::object_t&>();
    target.reserve(n);
    for (auto it = first; it != last; ++it) {
      // Of equal keys (now adjacent, in source order) the last one wins.
      if (it + 1 != last && (it + 1)->first == it->first) continue;
      target.json::object_t::Container::emplace_back(std::move(it->first), std::move(it->second));
    }
    members_.resize(base);
    return p;
  }

  const char* array(const char* p, json& out, int depth) {
    if (depth >= kMaxDepth) return nullptr;
    out = json::array();
    auto& items = out.get_ref<json::array_t&>();
    return read_items(p, end_, [&](const char* at) {
      json item;
      at = value(at, item, depth);
      if (at) items.push_back(std::move(item));
      return at;
    });
  }

  using Member = Scratch::value_type;

  const char* const end_;
  Scratch& members_;
};

// The check alone: the same verdict as the reader above, without building the value, and
// whether the text already is the page's value (see check_json_value).
class JsonChecker {
 public:
  JsonChecker(std::string_view text, CheckScratch& keys, OuterMembers* outer)
      : begin_(text.data()), end_(text.data() + text.size()), keys_(keys), outer_(outer) {}

  // The whole text as one value with white space around it.
  bool read() {
    const char* p = value(begin_, 0);
    return p != nullptr && skip_white_space(p, end_) == end_;
  }
  bool as_page_sees_it() const { return as_is_; }
  // The value is an object whose members' values all read as they are: sorting its members is
  // all the page's value needs.
  bool outer_sortable() const { return outer_object_ && inner_as_is_; }

 private:
  const char* value(const char* p, int depth) {
    p = skip_white_space(p, end_);
    if (p == end_) return nullptr;
    switch (*p) {
      case '{':
        return object(p, depth + 1);
      case '[':
        return array(p, depth + 1);
      case '"': {
        bool escaped = false;
        return scan_string(p, end_, escaped);
      }
      case 't':
        return literal(p, end_, "true");
      case 'f':
        return literal(p, end_, "false");
      case 'n':
        return literal(p, end_, "null");
      default:
        return number(p);
    }
  }

  // A key as the object keeps it while it reads on: a span of the text where it has no escape
  // (the usual case, nothing copied), else its unescaped text in keys_[slot].
  struct Key {
    const char* at = nullptr;
    size_t size = 0;
    bool owned = false;
  };
  std::string_view key_text(const Key& k, size_t slot) const {
    return k.owned ? std::string_view(keys_[slot]) : std::string_view(k.at, k.size);
  }

  // Reads an object's members keeping only whether its keys rise strictly: then the page's
  // sorted value has them in the text's order, with no repeat to drop. The outermost object's
  // members are also noted in *outer_ when asked for.
  const char* object(const char* p, int depth) {
    if (depth >= kMaxDepth) return nullptr;
    const auto level = static_cast<size_t>(depth) * 2;
    if (keys_.size() < level + 2) keys_.resize(level + 2);
    OuterMembers* const outer = depth == 1 ? outer_ : nullptr;
    size_t count = 0;
    Key previous;
    p = read_members(p, end_,
                     [&](const char* key_at, const char* key_end, bool escaped, const char* at) {
                       Key key{key_at + 1, static_cast<size_t>(key_end - key_at) - 2, false};
                       if (escaped) {
                         // Unescaped into this level's slot, read afresh through key_text: the
                         // vector may grow (and move the slots) below this object.
                         std::string& text = keys_[level + 1];
                         text.clear();
                         append_unescaped(key.at, key.at + key.size, text);
                         key.owned = true;
                       }
                       const std::string_view key_view = key_text(key, level + 1);
                       if (count > 0 && !key_less(key_text(previous, level), key_view)) {
                         as_is_ = false;
                         if (depth != 1) inner_as_is_ = false;
                       }
                       if (key.owned) keys_[level].swap(keys_[level + 1]);
                       previous = key;
                       const char* const past = value(at, depth);
                       if (past && outer) {
                         if (count == outer->list.size()) outer->list.emplace_back();
                         OuterMember& m = outer->list[count];
                         m.key_at = static_cast<size_t>(key_at - begin_);
                         m.key_end = static_cast<size_t>(key_end - begin_);
                         m.escaped = key.owned;
                         if (key.owned) m.unescaped.assign(key_text(key, level));
                         m.value_at = static_cast<size_t>(at - begin_);
                         m.value_end = static_cast<size_t>(past - begin_);
                       }
                       ++count;
                       return past;
                     });
    if (p && outer) {
      outer->list.resize(count);
      outer_object_ = true;
    }
    return p;
  }

  const char* array(const char* p, int depth) {
    if (depth >= kMaxDepth) return nullptr;
    return read_items(p, end_, [&](const char* at) { return value(at, depth); });
  }

  const char* number(const char* p) {
    NumberShape shape;
    const char* const last = scan_number(p, end_, shape);
    if (!last) return nullptr;
    // The page reads "-0" as minus zero; the page's value has it as 0.
    if (shape.integral && last - p == 2 && p[0] == '-' && p[1] == '0') {
      as_is_ = inner_as_is_ = false;
    }
    // Up to 18 digits always fit 64 bits: nothing more to check.
    if (shape.integral && last - p <= 19) return last;
    return number_value(p, last, shape) ? last : nullptr;
  }

  const char* const begin_;
  const char* const end_;
  CheckScratch& keys_;
  OuterMembers* const outer_;
  bool as_is_ = true;
  bool inner_as_is_ = true;  // as_is_ but for the order of the outermost object's keys
  bool outer_object_ = false;
};

// A noted member's key: its text between the quotes, or unescaped.
std::string_view key_of(std::string_view text, const OuterMember& m) {
  return m.escaped ? std::string_view(m.unescaped)
                   : std::string_view(text.data() + m.key_at + 1, m.key_end - m.key_at - 2);
}

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text, Scratch& scratch) {
  const char* const end = text.data() + text.size();
  JsonBuilder reader(end, scratch);
  nlohmann::ordered_json value;
  const char* p = reader.value(text.data(), value, 0);
  const bool ok = p != nullptr && skip_white_space(p, end) == end;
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
  JsonChecker p(text, scratch, outer);
  const bool ok = p.read();
  if (outer) outer->sortable = ok && p.outer_sortable();
  if (!ok) return Checked::kInvalid;
  return p.as_page_sees_it() ? Checked::kAsIs : Checked::kReorder;
}

void write_sorted_members(std::string_view text, const OuterMembers& outer, std::string& out) {
  const auto& members = outer.list;
  const size_t n = members.size();
  // The members' order by key, on keys read once.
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
  sort_members(order, order + n,
               [](const Sorted& a, const Sorted& b) { return key_less(a.key, b.key); });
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
