#include "shaping.hpp"

#include <memory>

#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

void on_composited_changed(GtkWidget* window) {
  if (auto* win = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(window), "shell-win"))) {
    win->update_shaping();
  }
}

}  // namespace

void follow_compositing(GtkWidget* window, GtkWin* win) {
  g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                          G_CALLBACK(on_composited_changed), window, G_CONNECT_SWAPPED);
  g_object_set_data(G_OBJECT(window), "shell-win", win);
}

// Without a compositing manager the X server shows a see-through window's clear pixels as
// black, so the window is cut (X Shape, bounding and input) to what its page paints: read from
// a snapshot of the page a few times a second, while the screen stays uncomposited.
void GtkWin::update_shaping() {
  if (!window_) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (composited) {
    if (shape_timer_) g_source_remove(shape_timer_);
    shape_timer_ = 0;
    gtk_widget_shape_combine_region(window_, nullptr);
    apply_input_shape(nullptr);
    return;
  }
  if (shape_timer_) return;
  // Nothing shows until the page's first snapshot says what it paints.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_shape_combine_region(window_, empty);
  apply_input_shape(empty);
  cairo_region_destroy(empty);
  shape_timer_ = g_timeout_add(
      SHAPE_INTERVAL_MS,
      [](gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->take_shape_snapshot();
        return G_SOURCE_CONTINUE;
      },
      this);
  take_shape_snapshot();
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
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<GtkWin>> keep(static_cast<std::shared_ptr<GtkWin>*>(data));
        GtkWin& w = **keep;
        w.shape_in_flight_ = false;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!surface) return;
        if (w.window_ && w.shape_timer_) w.shape_to(surface);
        cairo_surface_destroy(surface);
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
  gtk_widget_shape_combine_region(window_, painted);
  apply_input_shape(painted);
  cairo_region_destroy(painted);
}

}  // namespace shell::gtk
