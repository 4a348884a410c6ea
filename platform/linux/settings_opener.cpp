#include "platform/settings_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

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

std::optional<std::string> open_microphone_settings() {
  return start_program(QUOREL_MIC_SETTINGS_COMMAND, {QUOREL_MIC_SETTINGS_ARGUMENT});
}

}  // namespace platform
