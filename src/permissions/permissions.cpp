#include "permissions/permissions.hpp"

#include <chrono>
#include <mutex>

#include "platform/audio_probe.hpp"
#include "platform/settings_opener.hpp"

namespace quorel::permissions {
namespace {

using json = nlohmann::ordered_json;

constexpr std::chrono::milliseconds PROBE_TIMEOUT{2000};

json status(const char* s, bool can_request, const char* message) {
  json out = json::object();
  out["status"] = s;
  out["can_request"] = can_request;
  out["message"] = message;
  return out;
}

std::mutex probe_mutex;
MicrophoneProbe& probe_override() {
  static MicrophoneProbe probe;
  return probe;
}

std::optional<std::vector<platform::SettingsProgram>>& settings_programs_override() {
  static std::optional<std::vector<platform::SettingsProgram>> list;
  return list;
}

}  // namespace

bool system_microphone_probe() { return platform::probe_default_audio_source(PROBE_TIMEOUT); }

void set_microphone_probe(MicrophoneProbe probe) {
  std::lock_guard lock(probe_mutex);
  probe_override() = std::move(probe);
}

json check_microphone_permission() {
  MicrophoneProbe probe;
  {
    std::lock_guard lock(probe_mutex);
    probe = probe_override();
  }
  const bool answered = probe ? probe() : system_microphone_probe();
  if (answered) return status("granted", false, "Microphone access available");
  return status("unknown", true, "Unable to determine microphone permission status");
}

json request_microphone_permission() {
  return status("prompt", true, "Please use the browser's permission dialog to grant access.");
}

shell::Result<void> open_settings_program(const std::string& program,
                                          const std::vector<std::string>& args) {
  if (auto e = platform::start_program(program, args)) {
    return shell::err("Failed to open Windows Settings: " + *e);
  }
  return {};
}

void set_microphone_settings_programs(std::optional<std::vector<platform::SettingsProgram>> list) {
  std::lock_guard lock(probe_mutex);
  settings_programs_override() = std::move(list);
}

shell::Result<void> open_system_microphone_settings() {
  std::optional<std::vector<platform::SettingsProgram>> list;
  {
    std::lock_guard lock(probe_mutex);
    list = settings_programs_override();
  }
  if (auto e =
          list ? platform::open_microphone_settings(*list) : platform::open_microphone_settings()) {
    return shell::err("Failed to open Windows Settings: " + *e);
  }
  return {};
}

json check_accessibility_permission() {
  return status("granted", false, "Accessibility permission not required on this platform.");
}

json request_accessibility_permission() { return check_accessibility_permission(); }

shell::Result<void> open_accessibility_settings() {
  return shell::err("Accessibility settings only meaningful on macOS");
}

}  // namespace quorel::permissions
