// JSON text escaped for a single-quoted script string: what the page's engine reads back must be
// the text itself, whatever characters it holds.
#include "shell/script_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScriptStringBody, EscapesOnlyWhatASingleQuotedStringCannotHold) {
  struct Case {
    std::string text;
    std::string body;
  };
  const Case cases[] = {
      {R"({"a":"b"})", R"({"a":"b"})"},
      {R"(["it's"])", R"(["it\'s"])"},
      {R"(["a\"b\\c\u0041"])", R"(["a\\"b\\\\c\\u0041"])"},
      {"[\"\t\"]\r\n", R"(["\u0009"]\u000d\u000a)"},
      {std::string("\"\0\"", 3), R"("\u0000")"},
      // The two line separators, beside other characters with the same lead byte.
      {"\"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA6\xE2\x82\xAC\"",
       "\"\\u2028\\u2029\xE2\x80\xA6\xE2\x82\xAC\""},
      {"\xE2\x80", "\xE2\x80"},
      // Escapes back to back, and one right behind a character with the separators' lead byte.
      {"''\\\n\xE2\x80\xA9'", R"(\'\'\\\u000a\u2029\')"},
      {"a\xE2\x80\xA6'b", "a\xE2\x80\xA6\\'b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    shell::append_script_string_body(out, c.text);
    EXPECT_EQ(out, "x" + c.body) << c.text;
  }
}

// Plain text is passed over sixteen bytes at a time: each character that needs escaping must be
// found wherever it falls against those words, and at the end of the text.
TEST(ScriptStringBody, FindsEachEscapeAtEveryOffset) {
  struct Special {
    std::string text;
    std::string body;
  };
  const Special specials[] = {
      {"'", "\\'"},
      {"\\", "\\\\"},
      {"\t", "\\u0009"},
      {std::string(1, '\0'), "\\u0000"},
      {"\x1F", "\\u001f"},
      {"\xE2\x80\xA8", "\\u2028"},
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},
      {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& sp : specials) {
    for (size_t before = 0; before <= 33; ++before) {
      for (size_t after = 0; after <= 17; ++after) {
        const std::string text = std::string(before, 'a') + sp.text + std::string(after, 'b');
        std::string out;
        shell::append_script_string_body(out, text);
        EXPECT_EQ(out, std::string(before, 'a') + sp.body + std::string(after, 'b'))
            << "special " << sp.body << " after " << before << " bytes, " << after << " after it";
      }
    }
  }
}

}  // namespace
