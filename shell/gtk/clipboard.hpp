// The desktop clipboard's text for the app's own pages. Internal to the shell.
#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell::gtk {

// Main thread: answers with the clipboard's text as GTK converts it from what the owner offers
// (UTF8_STRING, text/plain;charset=utf-8, STRING, ...), else from a bare text/plain, read as
// UTF-8 when it is that and as Latin-1 otherwise; null when it holds no text.
void read_clipboard_text(std::shared_ptr<Responder> responder);

}  // namespace shell::gtk
