// The labels of the application's two windows: the page, the capability and the host all name
// windows by these.
#pragma once

namespace quorel::context {

inline constexpr const char* MAIN_LABEL = "main";
inline constexpr const char* FLOATER_LABEL = "floater";

}  // namespace quorel::context
