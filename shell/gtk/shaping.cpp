#include "shaping.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <memory>
#include <vector>

#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

void on_composited_changed(GtkWidget* window) {
  if (auto* win = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(window), "shell-win"))) {
    win->update_shaping();
  }
}

// The window's X bounding shape, set past GDK: GDK would clip its own painting to a shape it
// knows of, and the page could then never paint where the window is still cut away.
void set_bounding_shape(GtkWidget* window, const cairo_region_t* region) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gw);
  const ::Window xid = GDK_WINDOW_XID(gw);
  if (!region) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  const int scale = gdk_window_get_scale_factor(gw);
  std::vector<XRectangle> rects(cairo_region_num_rectangles(region));
  for (size_t i = 0; i < rects.size(); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, int(i), &r);
    rects[i] = {short(r.x * scale), short(r.y * scale),
                static_cast<unsigned short>(r.width * scale),
                static_cast<unsigned short>(r.height * scale)};
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                          ShapeSet, YXBanded);
}

void on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  static_cast<GtkWin*>(data)->shape_changed();
}

void on_view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<GtkWin*>(data)->shape_changed();
}

}  // namespace

void follow_compositing(GtkWidget* window, GtkWin* win) {
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                          G_CALLBACK(on_composited_changed), window, G_CONNECT_SWAPPED);
  g_object_set_data(G_OBJECT(window), "shell-win", win);
  g_signal_connect_after(win->view_, "draw", G_CALLBACK(on_view_drawn), win);
  g_signal_connect(win->view_, "size-allocate", G_CALLBACK(on_view_allocated), win);
}

// Without a compositing manager the X server shows a see-through window's clear pixels as
// black, so the window is cut (X Shape, bounding and input) to what its page paints: read from
// a snapshot of the page after it paints, while the screen stays uncomposited. At rest nothing
// is read.
void GtkWin::update_shaping() {
  if (!window_) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (shape_) cairo_region_destroy(shape_);
  shape_ = nullptr;
  if (composited) {
    shaping_ = false;
    if (shape_timer_) g_source_remove(shape_timer_);
    shape_timer_ = 0;
    set_bounding_shape(window_, nullptr);
    apply_input_shape(nullptr);
    return;
  }
  if (shaping_) return;
  shaping_ = true;
  // Nothing shows until the page's first snapshot says what it paints.
  cairo_region_t* empty = cairo_region_create();
  set_bounding_shape(window_, empty);
  apply_input_shape(empty);
  shape_ = empty;
  shape_changed();
}

void GtkWin::shape_changed() {
  if (!shaping_) return;
  shape_dirty_ = true;
  if (shape_in_flight_ || shape_timer_) return;
  const gint64 due = shape_taken_at_ + gint64(SHAPE_INTERVAL_MS) * 1000;
  const gint64 now = g_get_monotonic_time();
  shape_timer_ = g_timeout_add(
      due > now ? guint((due - now) / 1000) : 0,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<GtkWin*>(self);
        w->shape_timer_ = 0;
        w->take_shape_snapshot();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWin::apply_input_shape(cairo_region_t* region) {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  if (ignore_cursor_events_) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gw, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gw, region, 0, 0);
  }
}

void GtkWin::take_shape_snapshot() {
  if (!window_ || !view_ || shape_in_flight_ || !gtk_widget_get_visible(window_)) return;
  auto self = std::static_pointer_cast<GtkWin>(app_.get_window(label()));
  if (!self) return;
  shape_in_flight_ = true;
  shape_dirty_ = false;
  shape_taken_at_ = g_get_monotonic_time();
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<GtkWin>> keep(static_cast<std::shared_ptr<GtkWin>*>(data));
        GtkWin& w = **keep;
        w.shape_in_flight_ = false;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (surface) {
          if (w.window_ && w.shaping_) w.shape_to(surface);
          cairo_surface_destroy(surface);
        }
        // Painted again while it was read.
        if (w.shape_dirty_) w.shape_changed();
      },
      new std::shared_ptr<GtkWin>(std::move(self)));
}

void GtkWin::shape_to(cairo_surface_t* surface) {
  // The snapshot is in device pixels; the shape is in the window's own (logical) ones.
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const int pixels = cairo_image_surface_get_width(surface);
  if (width > 0 && pixels > 0 && pixels != width) {
    const double s = double(pixels) / width;
    cairo_surface_set_device_scale(surface, s, s);
  }
  cairo_region_t* painted = gdk_cairo_region_create_from_surface(surface);
  // The same shape again would only expose the window and paint it once more.
  if (shape_ && cairo_region_equal(shape_, painted)) {
    cairo_region_destroy(painted);
    return;
  }
  set_bounding_shape(window_, painted);
  apply_input_shape(painted);
  if (shape_) cairo_region_destroy(shape_);
  shape_ = painted;
}

}  // namespace shell::gtk
