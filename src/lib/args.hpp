// The argument reader of program commands: reads one argument by key from the JSON argument
// object, or fails with the shell's texts ("command X missing required key k",
// "invalid args `k` for command `X`: <description>").
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace quorel::host::args {

using json = nlohmann::ordered_json;

shell::Result<std::string> text(const std::string& cmd, const json& a, const char* key);
shell::Result<bool> boolean(const std::string& cmd, const json& a, const char* key);
shell::Result<int32_t> int32(const std::string& cmd, const json& a, const char* key);
shell::Result<double> float64(const std::string& cmd, const json& a, const char* key);
shell::Result<std::vector<std::string>> text_list(const std::string& cmd, const json& a,
                                                  const char* key);
shell::Result<std::optional<bool>> optional_bool(const std::string& cmd, const json& a,
                                                 const char* key);
shell::Result<std::optional<std::string>> optional_text(const std::string& cmd, const json& a,
                                                        const char* key);
// A channel reference as the page serialises it ("__channel__:<id>").
shell::Result<json> channel_ref(const std::string& cmd, const json& a, const char* key);

// How the JSON reader describes a value it did not expect ("string \"x\"", "integer `5`").
std::string describe(const json& v);

}  // namespace quorel::host::args
