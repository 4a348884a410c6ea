// The facility commands that every backend answers alike, from the shell interface alone: the
// window and web-view getters, application information and path arithmetic. Events, links,
// HTTP and global shortcuts stay with the backend that carries them.
#pragma once

#include <optional>
#include <string>

#include "shell/app.hpp"

namespace shell {

// Answers `cmd` ("window.title") for the calling window; nullopt when it is not one of these.
std::optional<Result<json>> common_facility(App& app, const Context& context,
                                            const std::string& data_dir,
                                            const std::string& window_label, const std::string& cmd,
                                            const json& args);

json monitor_json(const std::optional<Monitor>& m);

}  // namespace shell
