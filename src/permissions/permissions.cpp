#include "permissions/permissions.hpp"

namespace quorel::permissions {
namespace {
nlohmann::ordered_json unknown() {
  return nlohmann::ordered_json{{"status", "unknown"}, {"can_request", false}, {"message", ""}};
}
}  // namespace

nlohmann::ordered_json check_microphone_permission() { return unknown(); }
nlohmann::ordered_json request_microphone_permission() { return unknown(); }
shell::Result<void> open_system_microphone_settings() { return shell::err("not built yet"); }
nlohmann::ordered_json check_accessibility_permission() { return unknown(); }
nlohmann::ordered_json request_accessibility_permission() { return unknown(); }
shell::Result<void> open_accessibility_settings() { return shell::err("not built yet"); }

}  // namespace quorel::permissions
