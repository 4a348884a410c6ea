#include "lib/json_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace sse = quorel::host::sse;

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

}  // namespace
