// Starts the system's settings program without waiting for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts program (looked up on PATH) with args and the host's standard handles, reaping it in
// the background. The system's error text when it cannot be started.
std::optional<std::string> start_program(const std::string& program,
                                         const std::vector<std::string>& args);

// The microphone settings page of the desktop (QUOREL_MIC_SETTINGS_COMMAND at build time).
std::optional<std::string> open_microphone_settings();

}  // namespace platform
