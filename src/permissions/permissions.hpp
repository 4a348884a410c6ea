// The microphone and accessibility permission commands. Run on worker threads.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_opener.hpp"
#include "shell/result.hpp"

namespace quorel::permissions {

// Each answers a PermissionStatus object {status, can_request, message}.
nlohmann::ordered_json check_microphone_permission();
nlohmann::ordered_json request_microphone_permission();
shell::Result<void> open_system_microphone_settings();
nlohmann::ordered_json check_accessibility_permission();
nlohmann::ordered_json request_accessibility_permission();
shell::Result<void> open_accessibility_settings();

// The microphone probe: whether the system's audio service answers for its default capture
// source. The real one asks the sound server with a timeout of a few seconds.
using MicrophoneProbe = std::function<bool()>;
bool system_microphone_probe();
// Replaces the probe (tests); an empty function restores the system's.
void set_microphone_probe(MicrophoneProbe probe);

// Replaces the sound settings programs tried in turn (tests); nullopt restores the desktop's.
void set_microphone_settings_programs(std::optional<std::vector<platform::SettingsProgram>> list);

// Starts the settings program; the rejection when it cannot be started.
shell::Result<void> open_settings_program(const std::string& program,
                                          const std::vector<std::string>& args);

}  // namespace quorel::permissions
