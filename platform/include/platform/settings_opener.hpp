// Starts the system's settings program without waiting for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts program (looked up on PATH) with args and the host's standard handles, reaping it in
// the background. The system's error text when it cannot be started.
std::optional<std::string> start_program(const std::string& program,
                                         const std::vector<std::string>& args);

struct SettingsProgram {
  std::string program;
  std::vector<std::string> args;
};

// The sound settings programs to try, the desktop's own first (desktop: XDG_CURRENT_DESKTOP):
// GNOME's (QUOREL_MIC_SETTINGS_COMMAND at build time), KDE's, then the volume controls.
std::vector<SettingsProgram> microphone_settings_programs(std::string_view desktop);

// Starts the first of programs that can be started; the last system error when none can.
std::optional<std::string> open_microphone_settings(const std::vector<SettingsProgram>& programs);
// The same for this desktop's list.
std::optional<std::string> open_microphone_settings();

}  // namespace platform
