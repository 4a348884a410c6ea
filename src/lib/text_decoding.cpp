#include "lib/text_decoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorel::host::sse {
namespace {

// The end of the run of ASCII bytes that starts at `i`: many bytes at a time while no byte has
// its high bit set, since event text is nearly all ASCII.
size_t ascii_run_end(std::string_view s, size_t i) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
#if defined(__SSE2__)
  // Sixty-four bytes a test while all are ASCII; the sixteen-byte steps find where it ends.
  while (s.size() - i >= 64) {
    const auto* p = reinterpret_cast<const __m128i*>(s.data() + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
  while (s.size() - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(v)); high != 0) {
      return i + static_cast<size_t>(std::countr_zero(high));
    }
    i += 16;
  }
#endif
  while (s.size() - i >= 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (const uint64_t high = word & kHighBits; high != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<size_t>(std::countr_zero(high)) / 8;
      }
      break;
    }
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Decodes the code point that starts at `i` in well-formed UTF-8 and advances `i`.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = static_cast<int>(s.size() - i);
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// Start of the last code point of well-formed, non-empty UTF-8.
size_t last_code_point_start(std::string_view s) {
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_tchar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

enum class Charset { kUtf8, kUtf16Le, kUtf16Be, kWindows1252, kConverter };

std::string_view trim_ascii_space(std::string_view label) {
  while (!label.empty() && std::isspace(static_cast<unsigned char>(label.front()))) {
    label.remove_prefix(1);
  }
  while (!label.empty() && std::isspace(static_cast<unsigned char>(label.back()))) {
    label.remove_suffix(1);
  }
  return label;
}

// A label the system converter may be asked about: a plain name (no "//" options), and none of
// the encodings browsers refuse because they can smuggle markup past filters.
bool converter_label(std::string_view label) {
  if (label.empty() || label.size() > 40) return false;
  const bool plain = std::all_of(label.begin(), label.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
  });
  if (!plain) return false;
  for (std::string_view refused :
       {"utf-7", "utf7", "unicode-1-1-utf-7", "csunicode11utf7", "utf-7-imap", "hz-gb-2312"}) {
    if (iequals(label, refused)) return false;
  }
  return true;
}

Charset charset_from_label(std::string_view label) {
  // Labels as browsers match them: ASCII white space trimmed, case ignored.
  label = trim_ascii_space(label);
  static constexpr std::array<std::string_view, 7> kUtf16Le = {
      "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"};
  static constexpr std::array<std::string_view, 2> kUtf16Be = {"unicodefffe", "utf-16be"};
  static constexpr std::array<std::string_view, 17> kWindows1252 = {
      "ansi_x3.4-1968",  "ascii",      "cp1252",    "cp819",        "csisolatin1", "ibm819",
      "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",     "iso_8859-1",  "l1",
      "iso_8859-1:1987", "latin1",     "us-ascii",  "windows-1252", "x-cp1252"};
  auto in = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view l) { return iequals(l, label); });
  };
  if (in(kUtf16Le)) return Charset::kUtf16Le;
  if (in(kUtf16Be)) return Charset::kUtf16Be;
  if (in(kWindows1252)) return Charset::kWindows1252;
  if (iequals(label, "utf-8") || iequals(label, "utf8") || iequals(label, "unicode-1-1-utf-8")) {
    return Charset::kUtf8;
  }
  return converter_label(label) ? Charset::kConverter : Charset::kUtf8;
}

// Through iconv; false when it knows no such charset. Each byte it cannot take becomes U+FFFD.
bool decode_with_converter(std::string_view bytes, std::string_view label, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", std::string(label).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(4096, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* to = buffer.data();
    size_t to_left = buffer.size();
    const size_t r = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer.data(), buffer.size() - to_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid sequence (EILSEQ) or one cut off at the end (EINVAL): one replacement for the
    // byte, and the converter starts afresh behind it.
    append_utf8(out, kReplacement);
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* to = buffer.data();
  size_t to_left = buffer.size();
  iconv(cd, nullptr, nullptr, &to, &to_left);  // a stateful charset's closing bytes
  out.append(buffer.data(), buffer.size() - to_left);
  iconv_close(cd);
  return true;
}

void decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
  size_t i = 0;
  auto unit_at = [&](size_t k) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[k]);
    const auto b = static_cast<unsigned char>(bytes[k + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  while (i + 1 < bytes.size()) {
    const char32_t u = unit_at(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        const char32_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < bytes.size()) append_utf8(out, kReplacement);  // odd trailing byte
}

void decode_windows1252(std::string_view bytes, std::string& out) {
  static constexpr std::array<char16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t valid_utf8_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      i = ascii_run_end(s, i);
      continue;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return i;
    }
    i += len;
  }
  return i;
}

bool valid_utf8(std::string_view s) { return valid_utf8_prefix(s) == s.size(); }

void Utf8Decoder::decode(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    if (needed_ == 0) {
      // ASCII runs are copied whole.
      const size_t j = ascii_run_end(bytes, i);
      out.append(bytes.data() + i, j - i);
      i = j;
      if (i == bytes.size()) break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (needed_ == 0) {
      ++i;
      if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        code_point_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower_ = 0xA0;
        if (b == 0xED) upper_ = 0x9F;
        needed_ = 2;
        code_point_ = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower_ = 0x90;
        if (b == 0xF4) upper_ = 0x8F;
        needed_ = 3;
        code_point_ = b & 0x07;
      } else {
        append_utf8(out, kReplacement);
      }
      continue;
    }
    if (b < lower_ || b > upper_) {
      // The open sequence ends here; the byte is looked at again as a new start.
      code_point_ = 0;
      needed_ = seen_ = 0;
      lower_ = 0x80;
      upper_ = 0xBF;
      append_utf8(out, kReplacement);
      continue;
    }
    ++i;
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (++seen_ == needed_) {
      append_utf8(out, code_point_);
      code_point_ = 0;
      needed_ = seen_ = 0;
    }
  }
}

void Utf8Decoder::finish(std::string& out) {
  if (needed_ != 0) append_utf8(out, kReplacement);
  code_point_ = 0;
  needed_ = seen_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  text.remove_prefix(begin);
  while (!text.empty()) {
    size_t start = last_code_point_start(text);
    size_t i = start;
    if (!is_white_space(next_code_point(text, i))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::optional<std::string> charset_param(std::string_view v) {
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b < 0x7F))) return std::nullopt;
  }
  size_t i = 0;
  auto skip_ows = [&] {
    while (i < v.size() && is_ows(v[i])) ++i;
  };
  auto token = [&] {
    const size_t s = i;
    while (i < v.size() && is_tchar(v[i])) ++i;
    return v.substr(s, i - s);
  };
  skip_ows();
  if (token().empty() || i >= v.size() || v[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;
  std::optional<std::string> charset;
  skip_ows();
  while (i < v.size()) {
    if (v[i] != ';') return std::nullopt;
    ++i;
    skip_ows();
    if (i >= v.size()) break;
    if (v[i] == ';') continue;
    const auto name = token();
    if (name.empty() || i >= v.size() || v[i] != '=') return std::nullopt;
    ++i;
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      bool closed = false;
      while (i < v.size()) {
        char c = v[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < v.size()) c = v[i++];
        value.push_back(c);
      }
      if (!closed) return std::nullopt;
    } else {
      const auto t = token();
      if (t.empty()) return std::nullopt;
      value = t;
    }
    if (!charset && iequals(name, "charset")) charset = std::move(value);
    skip_ows();
  }
  return charset;
}

std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type) {
  Charset charset = Charset::kUtf8;
  std::string label;
  if (content_type) {
    if (auto l = charset_param(*content_type)) {
      charset = charset_from_label(*l);
      label = trim_ascii_space(*l);
    }
  }
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    charset = Charset::kUtf8;
    body.remove_prefix(3);
  } else if (body.substr(0, 2) == "\xFF\xFE") {
    charset = Charset::kUtf16Le;
    body.remove_prefix(2);
  } else if (body.substr(0, 2) == "\xFE\xFF") {
    charset = Charset::kUtf16Be;
    body.remove_prefix(2);
  }
  std::string out;
  switch (charset) {
    case Charset::kUtf8: {
      Utf8Decoder d;
      d.decode(body, out);
      d.finish(out);
      break;
    }
    case Charset::kUtf16Le:
      decode_utf16(body, false, out);
      break;
    case Charset::kUtf16Be:
      decode_utf16(body, true, out);
      break;
    case Charset::kWindows1252:
      decode_windows1252(body, out);
      break;
    case Charset::kConverter:
      if (!decode_with_converter(body, label, out)) {
        Utf8Decoder d;
        d.decode(body, out);
        d.finish(out);
      }
      break;
  }
  return out;
}

}  // namespace quorel::host::sse
