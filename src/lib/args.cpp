/*
 * Reads typed values out of a command's JSON arguments. Each reader finds its key, checks the JSON
 * type and returns either the value or an error text naming the command and the key. Required
 * readers fail on an absent key, while the optional ones treat absent and null alike as no value.
 * Nothing is converted between kinds, so the string "5" is not accepted as a number.
 */
#include "lib/args.hpp"

#include <cmath>
#include <limits>

#include "shell/channel.hpp"

namespace quorel::host::args {
namespace {

shell::Error missing(const std::string& cmd, const char* key) {
  return shell::err("command " + cmd + " missing required key " + key);
}

shell::Error invalid(const std::string& cmd, const char* key, const std::string& description) {
  return shell::err("invalid args `" + std::string(key) + "` for command `" + cmd +
                    "`: " + description);
}

// Reading 5 as text for key id of command open gives: invalid args `id` for command `open`:
// invalid type: integer `5`, expected a string.
shell::Error wrong_type(const std::string& cmd, const char* key, const json& v,
                        const char* expected) {
  return invalid(cmd, key, "invalid type: " + describe(v) + ", expected " + expected);
}

// Arguments that are not an object count as having no keys, so required readers report the key as
// missing. A key holding null is found, and they report a wrong type instead. The pointer leads
// into the caller's JSON and is valid only as long as that is.
const json* find(const json& a, const char* key) {
  if (!a.is_object()) return nullptr;
  auto it = a.find(key);
  return it == a.end() ? nullptr : &*it;
}

}  // namespace

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      // dump() adds the quotes and escapes, so the text hi is shown as string "hi".
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

shell::Result<std::string> text(const std::string& cmd, const json& a, const char* key) {
  const json* v = find(a, key);
  if (!v) return missing(cmd, key);
  if (!v->is_string()) return wrong_type(cmd, key, *v, "a string");
  return v->get<std::string>();
}

shell::Result<bool> boolean(const std::string& cmd, const json& a, const char* key) {
  const json* v = find(a, key);
  if (!v) return missing(cmd, key);
  if (!v->is_boolean()) return wrong_type(cmd, key, *v, "a boolean");
  return v->get<bool>();
}

shell::Result<int32_t> int32(const std::string& cmd, const json& a, const char* key) {
  const json* v = find(a, key);
  if (!v) return missing(cmd, key);
  // Unsigned values come first because is_number_integer is true for them too. Read as int64_t,
  // 18446744073709551615 would become -1 and pass the range check below; here anything above
  // 2147483647 is refused.
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return invalid(cmd, key, "invalid value: integer `" + v->dump() + "`, expected i32");
    }
    return static_cast<int32_t>(u);
  }
  if (v->is_number_integer()) {
    const auto i = v->get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) {
      return invalid(cmd, key, "invalid value: integer `" + v->dump() + "`, expected i32");
    }
    return static_cast<int32_t>(i);
  }
  // Floating point numbers end up here even when whole, so 5.0 is refused as an i32.
  return wrong_type(cmd, key, *v, "i32");
}

shell::Result<double> float64(const std::string& cmd, const json& a, const char* key) {
  const json* v = find(a, key);
  if (!v) return missing(cmd, key);
  // Integers pass as well, so 5 reads as 5.0; beyond 2^53 they may be rounded.
  if (!v->is_number()) return wrong_type(cmd, key, *v, "f64");
  return v->get<double>();
}

shell::Result<std::vector<std::string>> text_list(const std::string& cmd, const json& a,
                                                  const char* key) {
  const json* v = find(a, key);
  if (!v) return missing(cmd, key);
  if (!v->is_array()) return wrong_type(cmd, key, *v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // One item of another type fails the whole list. The error describes that item but not its
    // position. An empty array gives an empty list.
    if (!item.is_string()) return wrong_type(cmd, key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

shell::Result<std::optional<bool>> optional_bool(const std::string& cmd, const json& a,
                                                 const char* key) {
  const json* v = find(a, key);
  // Only absence and null mean no value; a present value of another type is still an error and is
  // not quietly dropped.
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return wrong_type(cmd, key, *v, "a boolean");
  return std::optional<bool>(v->get<bool>());
}

shell::Result<std::optional<std::string>> optional_text(const std::string& cmd, const json& a,
                                                        const char* key) {
  const json* v = find(a, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return wrong_type(cmd, key, *v, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

shell::Result<json> channel_ref(const std::string& cmd, const json& a, const char* key) {
  const json* v = find(a, key);
  if (!v) return missing(cmd, key);
  if (!v->is_string()) return wrong_type(cmd, key, *v, "a string");
  // Parsed only as a check. The caller gets the original JSON string back, so whoever opens the
  // channel parses it again.
  if (!shell::parse_channel_ref(v->get<std::string>())) {
    return invalid(cmd, key, "invalid value: " + describe(*v) + ", expected a channel reference");
  }
  return *v;
}

}  // namespace quorel::host::args
