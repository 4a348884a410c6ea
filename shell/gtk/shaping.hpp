// The shape of a see-through window on a screen without a compositing manager (shaping.cpp).
// Internal to the shell.
#pragma once

#include <gtk/gtk.h>

namespace shell::gtk {

class GtkWin;

// Main thread: `win` shapes `window` again whenever the screen starts or stops compositing.
void follow_compositing(GtkWidget* window, GtkWin* win);

}  // namespace shell::gtk
