#include "lib/json_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/sse_lines.hpp"

namespace {

namespace sse = quorel::host::sse;

// The general-purpose parser, its objects sorted by key, is the reference: same acceptance and
// same value for documents and for every cut and one-byte change of them.
TEST(ParseJsonValue, AgreesWithTheGeneralParser) {
  const std::vector<std::string> docs = {
      "{\"node\":\"n\",\"event\":\"e\",\"data\":{\"lines\":[\"a\",\"b\"],\"n\":-1.25e-3}}",
      "[true,false,null,0,-0,12,1.5E+2,\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\"]",
      "{\"b\":{\"y\":1,\"x\":[{}]},\"a\":[[]],\"b\":2}",
      "{\"event\":\"e\",\"data\":{\"a\":[1,\"x\"],\"b\":-0.5},\"node\":null,\"data\":{}}",
      " \"caf\xC3\xA9 \xF0\x9F\x98\x80\" ",
  };
  const std::string bytes = "{}[]\",:0-.eE+tfn\\ ux";
  sse::CheckScratch keys;
  sse::LineScratch line;
  auto agree = [&](const std::string& text) {
    const auto mine = sse::parse_json_value(text);
    const auto ref = nlohmann::json::parse(text, nullptr, false);
    ASSERT_EQ(mine.has_value(), !ref.is_discarded()) << text;
    // The check alone gives the same verdict; text it passes as it is reads as the value.
    const auto checked = sse::check_json_value(text, keys);
    ASSERT_EQ(checked != sse::Checked::kInvalid, mine.has_value()) << text;
    if (mine) {
      EXPECT_EQ(mine->dump(), ref.dump()) << text;
    }
    if (checked == sse::Checked::kAsIs) {
      EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(), mine->dump()) << text;
    }
    // The text the relay writes out again (sorting only the outermost members where that is
    // enough) gives the same value.
    if (checked == sse::Checked::kReorder) {
      if (const auto written = sse::data_line_text("data: " + text, line)) {
        EXPECT_EQ(nlohmann::ordered_json::parse(*written).dump(), mine->dump()) << text;
      }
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

// Plain string text is skipped in blocks of sixteen and eight bytes: whatever ends or breaks a run
// (a quote, an escape, a control, a bad or a cut UTF-8 sequence) reads the same at every offset
// from a block's edge, in a value and in a key.
TEST(ParseJsonValue, ReadsStringsTheSameAtEveryOffsetFromABlockEdge) {
  const std::vector<std::string> parts = {
      "\xC3\xA9",       "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\x7F", "\xFF",        "\xC3",
      "\xC3\\n\xA9",    "\xED\xA0\x80",     "\x01",         "\x1F", "\\n\xC3\xA9", "\\u00e9",
      "\\ud83d\\ude00", "\\ud800",          "\\\"",         "\"",   "\\",          "\xC3\xA9\"",
      "\xF0\x9F\"",
  };
  sse::CheckScratch keys;
  for (const auto& part : parts) {
    for (size_t pad = 0; pad <= 40; ++pad) {
      const std::string str = "\"" + std::string(pad, 'a') + part + "bcdefghij\"";
      for (const std::string& text : {str, "{" + str + ":1,\"~\":2}"}) {
        const auto mine = sse::parse_json_value(text);
        const auto ref = nlohmann::json::parse(text, nullptr, false);
        ASSERT_EQ(mine.has_value(), !ref.is_discarded()) << pad << " " << text;
        EXPECT_EQ(sse::check_json_value(text, keys) != sse::Checked::kInvalid, mine.has_value())
            << pad << " " << text;
        if (mine) {
          EXPECT_EQ(mine->dump(), ref.dump()) << pad << " " << text;
        }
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

// Text goes to the page as it is only where reading it there gives the sorted value: every
// object's keys rising strictly in byte order (after unescaping), and no integer minus zero.
TEST(CheckJsonValue, PassesTextAsItIsOnlyWhereThePageReadsTheSortedValue) {
  struct Case {
    std::string text;
    sse::Checked expected;
  };
  using C = sse::Checked;
  const Case cases[] = {
      {R"({"data":{"index":1,"line":"x"},"event":"e","node":"n"})", C::kAsIs},
      {R"( { "a" : 1 , "b" : [ 2 ] } )", C::kAsIs},
      {R"({"B":1,"a":2,"z":{"a":{}}})", C::kAsIs},
      {R"({"a":{"z":1},"b":{"a":1}})", C::kAsIs},  // each object has its own order
      {R"([{"b":1},{"a":1},-0.0,0,"-0"])", C::kAsIs},
      {R"({"a":1,"\u0062":2})", C::kAsIs},
      {R"({"node":"n","event":"e"})", C::kReorder},
      {R"({"a":1,"a":2})", C::kReorder},  // a repeat is dropped from the page's value
      {R"({"a":{"d":1,"c":2}})", C::kReorder},
      {R"({"a":[1,{"y":1,"x":2}]})", C::kReorder},
      {R"({"\u0062":1,"a":2})", C::kReorder},
      {"{\"\xC3\xA9\":1,\"z\":2}", C::kReorder},
      // Escaped keys compared across nested objects below them.
      {R"({"\u0061":{"x":{"y":{"z":1}}},"b":1})", C::kAsIs},
      {R"({"\u0063":{"x":{"y":{}}},"b":1})", C::kReorder},
      {R"({"a":{"\u0079":{"p":{"q":{}}},"x":1}})", C::kReorder},
      {R"({"k":-0})", C::kReorder},
      {R"({"k":-5,"m":[-1,-9,-10]})", C::kAsIs},  // only minus zero reads otherwise
      {"-0", C::kReorder},
      {R"({"a":1,"b":2,})", C::kInvalid},
      {R"({"b":1,"a":)", C::kInvalid},
      {"123456789012345678901234567890", C::kAsIs},
      {std::string(400, '9'), C::kInvalid},  // past a float's range
  };
  sse::CheckScratch keys;
  for (const auto& c : cases) {
    EXPECT_EQ(sse::check_json_value(c.text, keys), c.expected) << c.text;
  }
  EXPECT_EQ(sse::check_json_value(nested(127, '{', "{\"b\":1,\"a\":2}", '}'), keys), C::kInvalid);
  EXPECT_EQ(sse::check_json_value(nested(126, '{', "{\"b\":1,\"a\":2}", '}'), keys), C::kReorder);
}

TEST(ParseJsonValue, RefusesNestingOf128OrMore) {
  sse::CheckScratch keys;
  EXPECT_TRUE(sse::parse_json_value(nested(127, '[', "1", ']')));
  EXPECT_FALSE(sse::parse_json_value(nested(128, '[', "1", ']')));
  EXPECT_TRUE(sse::parse_json_value(nested(127, '{', "1", '}')));
  EXPECT_FALSE(sse::parse_json_value(nested(128, '{', "1", '}')));
  EXPECT_EQ(sse::check_json_value(nested(127, '{', "1", '}'), keys), sse::Checked::kAsIs);
  EXPECT_EQ(sse::check_json_value(nested(128, '[', "1", ']'), keys), sse::Checked::kInvalid);
  // Brackets inside strings are not nesting.
  EXPECT_TRUE(sse::parse_json_value("\"" + std::string(500, '[') + "\\\"[\""));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sse::parse_json_value(std::string(1 << 20, '[')));
  EXPECT_FALSE(sse::parse_json_value(nested(1 << 19, '[', "", ']')));
  EXPECT_EQ(sse::check_json_value(std::string(1 << 20, '{'), keys), sse::Checked::kInvalid);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
