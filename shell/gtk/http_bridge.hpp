// The HTTP bridge for pages ("http.fetch"): one request through the desktop's own HTTP stack
// (libsoup, with GIO's proxy settings), answered later on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "shell/app.hpp"

namespace shell::gtk {

// Bytes of an answer's body kept for the page; the rest is not read, and the body ends in
// " [cut at 64 KiB]".
inline constexpr size_t MAX_FETCH_BODY = 64 * 1024;

// url and init ({method, headers, body}) as the page library sends them. The answer is
// {status, statusText, url, headers: [[name, value]...], body} or an error text. A URL outside
// `scope` is refused before anything is sent, and so is a redirect to one. Main thread.
void http_fetch(const json& args, const std::function<bool(std::string_view)>& scope,
                ResponderPtr responder);

}  // namespace shell::gtk
