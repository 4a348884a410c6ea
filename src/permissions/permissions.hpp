// The microphone and accessibility permission commands. Run on worker threads.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace quorel::permissions {

// Each answers a PermissionStatus object {status, can_request, message}.
nlohmann::ordered_json check_microphone_permission();
nlohmann::ordered_json request_microphone_permission();
shell::Result<void> open_system_microphone_settings();
nlohmann::ordered_json check_accessibility_permission();
nlohmann::ordered_json request_accessibility_permission();
shell::Result<void> open_accessibility_settings();

}  // namespace quorel::permissions
