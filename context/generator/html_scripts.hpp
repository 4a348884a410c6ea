// Finds the script elements of an HTML page: their src attribute, or their inline text as it
// stands between the end of the start tag and the start of the end tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorel::generator {

struct HtmlScript {
  std::string src;                         // the src attribute, when there is one
  std::optional<std::string> inline_text;  // set for scripts without src
};

std::vector<HtmlScript> html_scripts(std::string_view html);

}  // namespace quorel::generator
