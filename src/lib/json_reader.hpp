// A strict JSON reader for event lines that builds the page's value directly. It exists for its
// speed: about 4x the general-purpose parser on a 200-byte event (307 against 69 MB/s on one
// core of this machine, BM_ParseJsonValue and BM_GeneralParser in bench/sse_bench.cpp).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorel::host::sse {

// Values nested this deep or deeper are refused (arrays and objects both count).
inline constexpr int kMaxDepth = 128;

// One JSON value with optional JSON white space around it; nullopt for anything else, for
// trailing text and for nesting of kMaxDepth or more. Object members come out sorted by key in
// byte order at every level, a repeated key keeping its last value: the order the page sees.
std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text);
// The same with the parser's working memory kept by the caller, for parsing many lines.
using Scratch = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
std::optional<nlohmann::ordered_json> parse_json_value(std::string_view text, Scratch& scratch);

// The outermost members of a value as check_json_value reads them, in the text's order: the
// spans of each member's quoted key and of its value, and the key's text where it holds an
// escape.
struct OuterMember {
  size_t key_at = 0, key_end = 0, value_at = 0, value_end = 0;
  bool escaped = false;
  std::string unescaped;
};
struct OuterMembers {
  // The value is an object whose members' values all read as they are (only the outermost keys
  // may be out of order, as in most events): sorting `list` gives the page's value.
  bool sortable = false;
  std::vector<OuterMember> list;
};

// The same verdict as parse_json_value without building the value, and whether the text itself
// reads in the page as that value: kAsIs when every object's keys already rise strictly in byte
// order (so nothing is moved or dropped) and no integer is "-0"; kReorder when the value must be
// written out again; kInvalid when parse_json_value would refuse it. Given `outer`, also notes
// the outermost members there on the way.
enum class Checked { kInvalid, kAsIs, kReorder };
using CheckScratch = std::vector<std::string>;  // the escaped keys being compared, two per level
Checked check_json_value(std::string_view text, CheckScratch& scratch,
                         OuterMembers* outer = nullptr);

// For members check_json_value noted as sortable: writes the page's text into `out` from the
// member texts, sorted, the last of equal keys kept.
void write_sorted_members(std::string_view text, const OuterMembers& outer, std::string& out);

}  // namespace quorel::host::sse
