#include "lib/sse_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace sse = quorel::host::sse;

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

// The value the page reads from a text the splitter hands on.
std::string read(std::string_view text) { return nlohmann::ordered_json::parse(text).dump(); }

std::vector<std::string> split(const std::vector<std::string>& chunks, bool* tail = nullptr) {
  std::vector<std::string> out;
  sse::LineSplitter s([&](std::string_view text) { out.push_back(read(text)); });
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

// Well-formed lines go from the chunk itself and the others through the decoder: lines with
// bad bytes, sequences and line feeds cut by a chunk's end give the same values wherever the
// stream is cut into three chunks.
TEST(LineSplitter, GivesTheSameValuesWhereverTheChunksEnd) {
  const std::string stream =
      "data: \"\xC3\xA9\"\ndata: \"a\xFF\"\ndata: 1\n\xC3\ndata: \"\xF0\x9F\x98\x80\"\r\n"
      "data: \"\xE2\x82\"\ndata: 2";
  const std::vector<std::string> expected = {"\"\xC3\xA9\"",         "\"a\xEF\xBF\xBD\"", "1",
                                             "\"\xF0\x9F\x98\x80\"", "\"\xEF\xBF\xBD\"",  "2"};
  EXPECT_EQ(split({stream}), expected);
  for (size_t a = 0; a <= stream.size(); ++a) {
    for (size_t b = a; b <= stream.size(); ++b) {
      EXPECT_EQ(split({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}), expected)
          << a << " " << b;
    }
  }
}

// The cap is on the line's decoded text, complete or still open, and the first line past it
// ends the stream: lines before it go on, none after it.
TEST(LineSplitter, EndsAtTheFirstLinePastTheCap) {
  struct Case {
    std::string stream;
    std::vector<std::string> values;
    bool overflowed;
  };
  const std::vector<Case> cases = {
      {"data: 1\ndata: 1234\ndata: 3\n", {"1", "1234", "3"}, false},
      {"data: 1\ndata: 12345\ndata: 4\n", {"1"}, true},
      {"data: 1\ndata: 12345", {"1"}, true},
      {"data: 1\ndata: 1234", {"1", "1234"}, false},
      // A bad byte becomes three: 9 bytes that decode to 11.
      {"data: 1\ndata: \"\xFF\"\ndata: 4\n", {"1"}, true},
      {"data: 1\ndata: \"\xC3\xA9\"\ndata: 4\n", {"1", "\"\xC3\xA9\"", "4"}, false},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
      std::vector<std::string> got;
      sse::LineSplitter s([&](std::string_view text) { got.push_back(read(text)); }, 10);
      const bool open = s.feed(c.stream.substr(0, cut)) && s.feed(c.stream.substr(cut));
      if (open) s.finish();
      EXPECT_EQ(got, c.values) << cut << " " << c.stream;
      EXPECT_EQ(s.overflowed(), c.overflowed) << cut << " " << c.stream;
      EXPECT_EQ(open, !c.overflowed) << cut << " " << c.stream;
      EXPECT_FALSE(c.overflowed && s.feed("data: 5\n"));
    }
  }
}

// A line already in the page's order goes on as its own text; any other is written out sorted,
// and both read in the page as parse_data_line's value.
TEST(DataLineText, IsTheLineItselfWhereItReadsAsTheSortedValue) {
  struct Case {
    std::string line;
    std::string text;  // "" where the line is no data line with one value
  };
  const Case cases[] = {
      {R"(data: {"data":{"i":1},"event":"e"})", R"({"data":{"i":1},"event":"e"})"},
      {"  data:  { \"a\" : [1, 2] }\r", R"( { "a" : [1, 2] })"},
      {R"(data: "caf\u00e9")", R"("caf\u00e9")"},
      {R"(data: {"event":"e","data":{"i":1}})", R"({"data":{"i":1},"event":"e"})"},
      {R"(data: {"a":1,"a":2})", R"({"a":2})"},
      {R"(data: {"n":1,"\u0062":{"y":2,"z":[1]},"a":3})",
       R"({"a":3,"\u0062":{"y":2,"z":[1]},"n":1})"},
      {R"(data: {"b":{"d":1,"c":2},"a":1})", R"({"a":1,"b":{"c":2,"d":1}})"},
      {R"(data: {"b":[-0],"a":1})", R"({"a":1,"b":[0]})"},
      {R"(data: {"event" : "e" , "data":  {"i":1}})", R"({"data":{"i":1},"event":"e"})"},
      {R"(data: [-0])", R"([0])"},
      {R"(data: {"a":1)", ""},
      {R"(event: {"a":1})", ""},
  };
  sse::LineScratch scratch;
  for (const auto& c : cases) {
    const auto text = sse::data_line_text(c.line, scratch);
    EXPECT_EQ(text ? std::string(*text) : "", c.text) << c.line;
    if (text) {
      EXPECT_EQ(read(*text), dump(sse::parse_data_line(c.line))) << c.line;
    }
  }
}

// More members than an event has: sorted all the same, the last of a repeated key kept.
TEST(DataLineText, SortsAnObjectOfManyMembers) {
  std::string line = "data: {";
  for (char k = 'z'; k >= 'a'; --k) line += std::string("\"") + k + "\":" + std::to_string(k) + ",";
  line += "\"m\":\"last\"}";
  std::string sorted = "{";
  for (char k = 'a'; k <= 'z'; ++k) {
    sorted += std::string("\"") + k + "\":" + (k == 'm' ? "\"last\"" : std::to_string(k)) + ",";
  }
  sorted.back() = '}';
  sse::LineScratch scratch;
  const auto text = sse::data_line_text(line, scratch);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, sorted);
}

TEST(LineSplitter, RelaysEachLineAsSoonAsItsLineFeedArrives) {
  std::vector<std::string> out;
  sse::LineSplitter s([&](std::string_view text) { out.push_back(read(text)); });
  s.feed("data: {\"a\"");
  EXPECT_TRUE(out.empty());
  s.feed(":1}\ndata: 2\ndata: 3");
  EXPECT_EQ(out, (std::vector<std::string>{"{\"a\":1}", "2"}));
  s.feed("4\n");
  EXPECT_EQ(out.back(), "34");
}

}  // namespace
