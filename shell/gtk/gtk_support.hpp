// Small helpers the WebKitGTK backend's files share. Internal to the shell.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/types.hpp"

namespace shell::gtk {

// A DRM render node is what a hardware GL driver draws through; without one, GL is software.
bool has_render_node();
// scheme://host[:port] of a URI; empty when it cannot be parsed.
std::string origin_of(const char* uri);
// A GDK monitor in physical pixels.
Monitor monitor_of(GdkMonitor* m);

}  // namespace shell::gtk
