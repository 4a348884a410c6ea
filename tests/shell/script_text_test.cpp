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
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    shell::append_script_string_body(out, c.text);
    EXPECT_EQ(out, "x" + c.body) << c.text;
  }
}

}  // namespace
