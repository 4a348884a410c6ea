#include "platform/settings_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef QUOREL_MIC_SETTINGS_COMMAND
#define QUOREL_MIC_SETTINGS_COMMAND "gnome-control-center"
#endif
#ifndef QUOREL_MIC_SETTINGS_ARGUMENT
#define QUOREL_MIC_SETTINGS_ARGUMENT "sound"
#endif

extern char** environ;

namespace platform {

std::optional<std::string> start_program(const std::string& program,
                                         const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::string(std::strerror(rc));
  // Nobody reads the exit code; reap the child so it does not linger as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

std::vector<SettingsProgram> microphone_settings_programs(std::string_view desktop) {
  const std::vector<SettingsProgram> gnome = {
      {QUOREL_MIC_SETTINGS_COMMAND, {QUOREL_MIC_SETTINGS_ARGUMENT}},
  };
  const std::vector<SettingsProgram> kde = {
      {"systemsettings", {"kcm_pulseaudio"}},
      {"kcmshell6", {"kcm_pulseaudio"}},
      {"kcmshell5", {"kcm_pulseaudio"}},
  };
  // The volume controls of PulseAudio and PipeWire desktops (4 is the input devices tab).
  const std::vector<SettingsProgram> others = {
      {"cinnamon-settings", {"sound"}},
      {"mate-volume-control", {"--page=input"}},
      {"pavucontrol", {"--tab=4"}},
      {"pavucontrol-qt", {}},
  };
  std::vector<SettingsProgram> out;
  const bool kde_first = desktop.find("KDE") != std::string_view::npos;
  const std::vector<const std::vector<SettingsProgram>*> order =
      kde_first ? std::vector{&kde, &gnome, &others} : std::vector{&gnome, &kde, &others};
  for (const auto* group : order) out.insert(out.end(), group->begin(), group->end());
  return out;
}

std::optional<std::string> open_microphone_settings(const std::vector<SettingsProgram>& programs) {
  std::optional<std::string> error = std::string(std::strerror(ENOENT));
  for (const auto& p : programs) {
    error = start_program(p.program, p.args);
    if (!error) return std::nullopt;
  }
  return error;
}

std::optional<std::string> open_microphone_settings() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return open_microphone_settings(microphone_settings_programs(desktop ? desktop : ""));
}

}  // namespace platform
