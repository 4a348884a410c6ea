#include "above_fullscreen.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace shell::gtk {
namespace {

// One window-valued or atom-list property, read with X errors ignored (the window may be gone).
bool read_property(Display* d, ::Window w, const char* name, Atom type,
                   std::vector<unsigned long>& out) {
  out.clear();
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gdk_x11_lookup_xdisplay(d);
  gdk_x11_display_error_trap_push(display);
  const int rc = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual,
                                    &format, &count, &rest, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  if (failed || rc != Success || !data) {
    if (data) XFree(data);
    return false;
  }
  if (format == 32) {
    const auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  XFree(data);
  return true;
}

bool is_fullscreen(Display* d, ::Window w) {
  std::vector<unsigned long> states;
  if (!read_property(d, w, "_NET_WM_STATE", XA_ATOM, states)) return false;
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  for (unsigned long s : states) {
    if (s == fullscreen) return true;
  }
  return false;
}

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type == PropertyNotify &&
      e->xproperty.atom == XInternAtom(e->xproperty.display, "_NET_ACTIVE_WINDOW", False)) {
    static_cast<AboveFullscreen*>(self)->check();
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

AboveFullscreen::AboveFullscreen(GtkWidget* window) : window_(window) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window_))) return;
  root_ = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
  gdk_window_set_events(root_,
                        GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root_, on_root_event, this);
}

AboveFullscreen::~AboveFullscreen() {
  if (timer_) g_source_remove(timer_);
  if (root_) gdk_window_remove_filter(root_, on_root_event, this);
}

void AboveFullscreen::set_enabled(bool on) {
  enabled_ = on;
  check();
}

void AboveFullscreen::check() {
  GdkWindow* own = gtk_widget_get_window(window_);
  if (!root_ || !own) return;
  Display* d = GDK_WINDOW_XDISPLAY(own);
  const ::Window self = GDK_WINDOW_XID(own);
  unsigned long target = 0;
  if (enabled_) {
    std::vector<unsigned long> active;
    read_property(d, GDK_WINDOW_XID(root_), "_NET_ACTIVE_WINDOW", XA_WINDOW, active);
    const unsigned long a = active.empty() ? 0 : active[0];
    if (a == self || a == 0) {
      // Our own window has the focus: stay with the full-screen window while it lasts.
      target = parent_ && is_fullscreen(d, parent_) ? parent_ : 0;
    } else if (is_fullscreen(d, a)) {
      target = a;
    }
  }
  if (target != parent_) follow(target);
}

void AboveFullscreen::follow(unsigned long parent) {
  GdkWindow* own = gtk_widget_get_window(window_);
  Display* d = GDK_WINDOW_XDISPLAY(own);
  const ::Window self = GDK_WINDOW_XID(own);
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  if (parent) {
    XSetTransientForHint(d, self, parent);
  } else {
    XDeleteProperty(d, self, XA_WM_TRANSIENT_FOR);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  parent_ = parent;
  if (parent) {
    gdk_window_raise(own);
    // The full-screen window may leave full screen or close while it keeps the focus.
    if (!timer_) {
      timer_ = g_timeout_add(
          1000,
          [](gpointer self) -> gboolean {
            static_cast<AboveFullscreen*>(self)->check();
            return G_SOURCE_CONTINUE;
          },
          this);
    }
  } else {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    if (enabled_) {
      // Let go, and back on top of the ordinary windows (and out of an iconified parent's).
      gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
      if (gtk_widget_get_visible(window_)) gtk_window_deiconify(GTK_WINDOW(window_));
    }
  }
}

}  // namespace shell::gtk
