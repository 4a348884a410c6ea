// Keeps a keep-above window above a focused full-screen window of another program. Window
// managers stack a focused full-screen window over every keep-above one, but never over its
// own transient windows: so while a full-screen window is active, ours is made transient for
// it, and let go again when the focus moves on. Main thread; X11 only.
#pragma once

#include <gtk/gtk.h>

namespace shell::gtk {

class AboveFullscreen {
 public:
  explicit AboveFullscreen(GtkWidget* window);
  ~AboveFullscreen();
  AboveFullscreen(const AboveFullscreen&) = delete;
  AboveFullscreen& operator=(const AboveFullscreen&) = delete;

  void set_enabled(bool on);
  // Looks at the active window again (it also does so whenever the active window changes).
  void check();

 private:
  void follow(unsigned long parent);

  GtkWidget* window_;
  GdkWindow* root_ = nullptr;
  bool enabled_ = false;
  unsigned long parent_ = 0;  // the X window ours is transient for, or 0
  guint timer_ = 0;
};

}  // namespace shell::gtk
