#include "lib/sse_lines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace sse = quorel::host::sse;

const std::string kFffd = "\xEF\xBF\xBD";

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

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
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

std::string dump(const std::optional<nlohmann::ordered_json>& v) {
  return v ? v->dump() : "<dropped>";
}

TEST(ParseDataLine, RelaysOnlyExactDataLinesWithOneJsonValue) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"data: {\"a\":1}", "{\"a\":1}"},
      {"data: {\"a\":1}\r", "{\"a\":1}"},
      {"   data: 42", "42"},
      {"data: \t\"x\"", "\"x\""},
      {"data: [1, 2 ,3]", "[1,2,3]"},
      {"data: null", "null"},
      {"data: true", "true"},
      {"data: -1.5e3", "-1500.0"},
      {"data: 18446744073709551615", "18446744073709551615"},
      {"data:{\"a\":1}", "<dropped>"},
      {"Data: 1", "<dropped>"},
      {"data:\xC2\xA0"
       "1",
       "<dropped>"},
      {"data: [DONE]", "<dropped>"},
      {"data: {\"a\":1} extra", "<dropped>"},
      {"data: {\"a\":1}{}", "<dropped>"},
      {"data: 1 2", "<dropped>"},
      {"data: ", "<dropped>"},
      {"data:", "<dropped>"},
      {"data: \xEF\xBB\xBF"
       "42",
       "<dropped>"},
      {"data: {'a':1}", "<dropped>"},
      {"data: \"\\ud800\"", "<dropped>"},
      {"data: 1e999", "<dropped>"},
      {"data: 1e-400", "0.0"},
      {"data: 18446744073709551616", "1.8446744073709552e+19"},
      {"data: -9223372036854775808", "-9223372036854775808"},
      {"data: \"\\u00e9\\ud83d\\ude00\\n\"", "\"\xC3\xA9\xF0\x9F\x98\x80\\n\""},
      {"data: 01", "<dropped>"},
      {"data: 1.", "<dropped>"},
      {"data: -", "<dropped>"},
      {"data: [1,]", "<dropped>"},
      {"data: {\"a\":1,}", "<dropped>"},
      {"data: {\"a\" 1}", "<dropped>"},
      {"data: truex", "<dropped>"},
      {"data: \"a\tb\"", "<dropped>"},
      {"data: \"\\x\"", "<dropped>"},
      {"event: message", "<dropped>"},
      {": data: 1", "<dropped>"},
      {"id: 7", "<dropped>"},
      {"", "<dropped>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(sse::parse_data_line(c.line)), c.expected) << c.line;
  }
}

TEST(ParseDataLine, SortsMembersByKeyAtEveryLevelAndKeepsTheLastDuplicate) {
  EXPECT_EQ(
      dump(sse::parse_data_line(
          "data: {\"node\":\"n\",\"event\":\"e\",\"data\":{\"z\":[{\"b\":1,\"a\":2}],\"a\":0}}")),
      "{\"data\":{\"a\":0,\"z\":[{\"a\":2,\"b\":1}]},\"event\":\"e\",\"node\":\"n\"}");
  EXPECT_EQ(dump(sse::parse_data_line("data: {\"a\":1,\"b\":2,\"a\":3}")), "{\"a\":3,\"b\":2}");
  // Byte order: upper case before lower case, and multi-byte keys after ASCII.
  EXPECT_EQ(dump(sse::parse_data_line("data: {\"\xC3\xA9\":1,\"b\":2,\"B\":3}")),
            "{\"B\":3,\"b\":2,\"\xC3\xA9\":1}");
}

// The general-purpose parser, its objects sorted by key, is the reference: same acceptance and
// same value for documents and for every cut and one-byte change of them.
TEST(ParseJsonValue, AgreesWithTheGeneralParser) {
  const std::vector<std::string> docs = {
      "{\"node\":\"n\",\"event\":\"e\",\"data\":{\"lines\":[\"a\",\"b\"],\"n\":-1.25e-3}}",
      "[true,false,null,0,-0,12,1.5E+2,\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\"]",
      "{\"b\":{\"y\":1,\"x\":[{}]},\"a\":[[]],\"b\":2}",
      " \"caf\xC3\xA9 \xF0\x9F\x98\x80\" ",
  };
  const std::string bytes = "{}[]\",:0-.eE+tfn\\ ux";
  auto agree = [](const std::string& text) {
    const auto mine = sse::parse_json_value(text);
    const auto ref = nlohmann::json::parse(text, nullptr, false);
    ASSERT_EQ(mine.has_value(), !ref.is_discarded()) << text;
    if (mine) {
      EXPECT_EQ(mine->dump(), ref.dump()) << text;
    }
  };
  for (const auto& d : docs) {
    for (size_t cut = 0; cut <= d.size(); ++cut) agree(d.substr(0, cut));
    for (size_t at = 0; at < d.size(); ++at) {
      for (char b : bytes) {
        std::string m = d;
        m[at] = b;
        agree(m);
      }
    }
  }
}

std::string nested(int depth, char open, const std::string& inner, char close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  s += inner;
  s.append(depth, close);
  return s;
}

TEST(ParseJsonValue, RefusesNestingOf128OrMore) {
  EXPECT_TRUE(sse::parse_json_value(nested(127, '[', "1", ']')));
  EXPECT_FALSE(sse::parse_json_value(nested(128, '[', "1", ']')));
  EXPECT_TRUE(sse::parse_json_value(nested(127, '{', "1", '}')));
  EXPECT_FALSE(sse::parse_json_value(nested(128, '{', "1", '}')));
  // Brackets inside strings are not nesting.
  EXPECT_TRUE(sse::parse_json_value("\"" + std::string(500, '[') + "\\\"[\""));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sse::parse_json_value(std::string(1 << 20, '[')));
  EXPECT_FALSE(sse::parse_json_value(nested(1 << 19, '[', "", ']')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

std::vector<std::string> split(const std::vector<std::string>& chunks, bool* tail = nullptr) {
  std::vector<std::string> out;
  sse::LineSplitter s([&](nlohmann::ordered_json&& v) { out.push_back(v.dump()); });
  for (const auto& c : chunks) s.feed(c);
  const bool t = s.finish();
  if (tail) *tail = t;
  return out;
}

TEST(LineSplitter, SplitsOnLineFeedsOnlyAndHandlesTheTail) {
  const std::string stream =
      "event: a\nid: 1\nretry: 10\n: keep-alive\n\ndata: 1\r\ndata: 2\n\n  data: \"\xC3\xA9\"\n"
      "data: [DONE]\ndata: 3";
  bool tail = false;
  EXPECT_EQ(split({stream}, &tail), (std::vector<std::string>{"1", "2", "\"\xC3\xA9\"", "3"}));
  EXPECT_TRUE(tail);

  // Byte by byte gives the same values.
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(split(bytes), (std::vector<std::string>{"1", "2", "\"\xC3\xA9\"", "3"}));

  EXPECT_EQ(split({"data: 1\n"}, &tail), std::vector<std::string>{"1"});
  EXPECT_FALSE(tail);
  // Carriage returns alone split nothing: the whole text is one last line.
  EXPECT_EQ(split({"data: 1\rdata: 2\r"}, &tail), std::vector<std::string>{});
  EXPECT_FALSE(tail);
  EXPECT_EQ(split({"data: {\"a\":1}\r"}, &tail), std::vector<std::string>{"{\"a\":1}"});
  EXPECT_TRUE(tail);
  // An open UTF-8 sequence at the very end becomes U+FFFD in the tail.
  EXPECT_EQ(split({"data: \"x", "\xC3"}), std::vector<std::string>{});
  EXPECT_EQ(split({"data: 5 \xC3"}), std::vector<std::string>{});
}

TEST(LineSplitter, RelaysEachLineAsSoonAsItsLineFeedArrives) {
  std::vector<std::string> out;
  sse::LineSplitter s([&](nlohmann::ordered_json&& v) { out.push_back(v.dump()); });
  s.feed("data: {\"a\"");
  EXPECT_TRUE(out.empty());
  s.feed(":1}\ndata: 2\ndata: 3");
  EXPECT_EQ(out, (std::vector<std::string>{"{\"a\":1}", "2"}));
  s.feed("4\n");
  EXPECT_EQ(out.back(), "34");
}

TEST(CharsetParam, ReadsTheParameterOfAMediaType) {
  EXPECT_EQ(sse::charset_param("text/plain; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(sse::charset_param("application/json;charset=\"utf-16\""), "utf-16");
  EXPECT_EQ(sse::charset_param("text/html; q=1; Charset=latin1"), "latin1");
  EXPECT_EQ(sse::charset_param("application/json"), std::nullopt);
  EXPECT_EQ(sse::charset_param("garbage; charset=latin1"), std::nullopt);
  EXPECT_EQ(sse::charset_param("text/plain; charset"), std::nullopt);
  EXPECT_EQ(sse::charset_param("text/plain; charset=latin1\x01"), std::nullopt);
  EXPECT_EQ(sse::charset_param("text/plain; charset=latin1 \xC3\xA9"), std::nullopt);
}

TEST(DecodeBodyText, FollowsTheCharsetAndTheByteOrderMark) {
  struct Case {
    std::string body;
    std::optional<std::string> content_type;
    std::string expected;
  };
  using namespace std::string_literals;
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
    if (c.content_type) ct = *c.content_type;
    EXPECT_EQ(sse::decode_body_text(c.body, ct), c.expected) << c.content_type.value_or("-");
  }
}

}  // namespace
