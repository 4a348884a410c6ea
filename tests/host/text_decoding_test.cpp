/*
 * Checks text helpers with tables and direct calls: repairing UTF-8 that arrives in chunks,
 * testing validity, trimming white space, finding a charset and decoding a whole body. Chunked
 * input goes through one decoder that is flushed at the end, so bytes held between calls show up
 * in the result. Expected texts are raw UTF-8 bytes with one U+FFFD written per replacement, so a
 * comparison fixes both the place and the number of replacements.
 */
#include "lib/text_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace sse = quorel::host::sse;

const std::string kFffd = "\xEF\xBF\xBD";

// finish has to follow the last chunk: the open "\xF0\x9F\x98" could still be completed by a later
// chunk, so only the end of input settles it as one U+FFFD.
std::string decode_chunks(const std::vector<std::string>& chunks) {
  sse::Utf8Decoder d;
  std::string out;
  for (const auto& c : chunks) d.decode(c, out);
  d.finish(out);
  return out;
}

TEST(Utf8Decoder, ReplacesMalformedInputAndCarriesSplitSequences) {
  struct Case {
    std::vector<std::string> chunks;
    std::string expected;
  };
  // The number of replacements matters. E2 82 is a valid start and collapses into one, but A0 may
  // not follow ED, so ED, A0 and 80 are replaced one by one.
  const std::vector<Case> cases = {
      {{"plain"}, "plain"},
      {{"caf\xC3", "\xA9!"}, "caf\xC3\xA9!"},              // 2 bytes over 2 chunks
      {{"\xF0", "\x9F\x98", "\x80"}, "\xF0\x9F\x98\x80"},  // 4 bytes over 3 chunks
      {{"a\xFF"
        "b"},
       "a" + kFffd + "b"},                                    // never a lead byte
      {{"\xE2\x82", "A"}, kFffd + "A"},                       // cut short: one U+FFFD
      {{"\xED\xA0\x80"}, kFffd + kFffd + kFffd},              // surrogate
      {{"\xC0\xAF"}, kFffd + kFffd},                          // overlong
      {{"\xF4\x90\x80\x80"}, kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {{"ok\xF0\x9F\x98"}, "ok" + kFffd},                     // open at the end
      {{"\x80\x80"}, kFffd + kFffd},                          // stray continuations
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_chunks(c.chunks), c.expected) << c.chunks.front();
  }
}

// ASCII is copied in blocks of sixteen and eight bytes: a sequence or a bad byte at every offset
// from a block's edge decodes the same in one piece, cut after its first byte, and one byte at a
// time.
TEST(Utf8Decoder, DecodesTheSameAtEveryOffsetFromABlockEdge) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // The literal is split before "A" because a hex escape takes in every hex digit after it.
  const std::vector<Case> cases = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", kFffd},
      {"\xE2\x82"
       "A",
       kFffd + "A"},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"\x80", kFffd},
  };
  for (const auto& c : cases) {
    // Offsets up to 40 pass two blocks of sixteen and one of eight. At pad 15, C3 is the last byte
    // of the first block and A9 the first of the next.
    for (size_t pad = 0; pad <= 40; ++pad) {
      const std::string head(pad, 'a');
      // Ten letters leave room for another eight-byte block after the sequence, and their
      // differing values expose a lost or repeated byte.
      const std::string tail = "bcdefghijk";
      const std::string bytes = head + c.bytes + tail;
      std::vector<std::string> one_by_one;
      for (char b : bytes) one_by_one.emplace_back(1, b);
      EXPECT_EQ(decode_chunks({bytes}), head + c.expected + tail) << pad << " " << c.bytes;
      EXPECT_EQ(decode_chunks({bytes.substr(0, pad + 1), bytes.substr(pad + 1)}),
                head + c.expected + tail)
          << pad << " " << c.bytes;
      EXPECT_EQ(decode_chunks(one_by_one), head + c.expected + tail) << pad << " " << c.bytes;
      // Padding and tail are ASCII, so the whole is valid exactly when decoding leaves the case's
      // own bytes unchanged.
      EXPECT_EQ(sse::valid_utf8(bytes), c.bytes == c.expected) << pad << " " << c.bytes;
    }
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  // The space after the colon stays, as only the ends are trimmed.
  EXPECT_EQ(sse::trim_white_space(" \t data: 1 \r"), "data: 1");
  EXPECT_EQ(sse::trim_white_space("\xC2\xA0"
                                  "x\xE2\x80\x83\xE3\x80\x80"),
            "x");                                                  // NBSP, EM, IDEO
  EXPECT_EQ(sse::trim_white_space("\xC2\x85x\xE2\x80\xA8"), "x");  // NEL, LS
  // Zero-width space and the byte-order mark are not white space.
  EXPECT_EQ(sse::trim_white_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
  EXPECT_EQ(sse::trim_white_space(" \r\n\t"), "");
  EXPECT_EQ(sse::trim_white_space(""), "");
}

TEST(CharsetParam, ReadsTheParameterOfAMediaType) {
  EXPECT_EQ(sse::charset_param("text/plain; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(sse::charset_param("application/json;charset=\"utf-16\""), "utf-16");
  EXPECT_EQ(sse::charset_param("text/html; q=1; Charset=latin1"), "latin1");
  EXPECT_EQ(sse::charset_param("application/json"), std::nullopt);
  // Without a slash this is no media type, so its parameter is not read.
  EXPECT_EQ(sse::charset_param("garbage; charset=latin1"), std::nullopt);
  EXPECT_EQ(sse::charset_param("text/plain; charset"), std::nullopt);
  // A control or non-ASCII byte after the label voids the whole lookup instead of being cut off.
  EXPECT_EQ(sse::charset_param("text/plain; charset=latin1\x01"), std::nullopt);
  EXPECT_EQ(sse::charset_param("text/plain; charset=latin1 \xC3\xA9"), std::nullopt);
}

// A byte-order mark decides first, then a known charset; a missing, unknown or unreadable one
// falls back to UTF-8 with replacements.
TEST(DecodeBodyText, FollowsTheCharsetAndTheByteOrderMark) {
  struct Case {
    std::string body;
    std::optional<std::string> content_type;
    std::string expected;
  };
  using namespace std::string_literals;
  // Bodies with zero bytes need the s suffix, or "h\0i\0" would end after "h". In the pair case,
  // units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
  const std::vector<Case> cases = {
      {"{\"detail\":\"x\"}", "application/json", "{\"detail\":\"x\"}"},
      {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
      {"\x80\x9F", "text/plain; charset=windows-1252", "\xE2\x82\xAC\xC5\xB8"},
      {"a\xE9", "text/plain; charset=US-ASCII", "a\xC3\xA9"},
      {"caf\xE9", "text/plain", "caf" + kFffd},
      {"caf\xE9", "text/plain; charset=no-such-label", "caf" + kFffd},
      {"caf\xE9", "text/plain; charset=iso-8859-1\x7F", "caf" + kFffd},  // not visible ASCII
      {"\xFF\xFEh\0i\0"s, std::nullopt, "hi"},
      {"\xFF\xFEh\0i\0"s, "text/plain; charset=utf-8", "hi"},  // the mark wins
      {"\xFE\xFF\0h\0i"s, "text/plain; charset=latin1", "hi"},
      {"\xEF\xBB\xBFok", "text/plain; charset=utf-16le", "ok"},
      {"h\0i\0"s, "text/plain; charset=utf-16", "hi"},
      {"\0h\0i"s, "text/plain; charset=utf-16be", "hi"},
      {"\xFF\xFE\x00\xD8x\0"s, std::nullopt, kFffd + "x"},  // lone high surrogate
      {"\xFF\xFE"
       "=\xD8\0\xDE"s,
       std::nullopt, "\xF0\x9F\x98\x80"},            // pair
      {"\xFF\xFEh\0i"s, std::nullopt, "h" + kFffd},  // odd byte
      {"", "text/plain", ""},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> ct;
    // The view borrows the string in the table, which outlives the call.
    if (c.content_type) ct = *c.content_type;
    EXPECT_EQ(sse::decode_body_text(c.body, ct), c.expected) << c.content_type.value_or("-");
  }
}

}  // namespace
