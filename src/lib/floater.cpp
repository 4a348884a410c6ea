/*
 * Creates, shows, resizes and moves the floater window, applying rectangles from the geometry
 * functions one window property at a time. No mode is stored: whether the floater is collapsed,
 * expanded or in report mode is judged from its outer width and scale factor. The window commands
 * stop at the first failed call and return its error, with earlier changes left in place, while
 * the shortcut paths skip failures and finish by emitting an event for the page.
 */
#include "lib/floater.hpp"

#include "lib/floater_geometry.hpp"

namespace quorel::host {
namespace {

using geometry::Read;
using geometry::Rect;
using shell::json;

// Returns the shell's error from the enclosing rule when a request or read fails.
#define TRY(expr)                                             \
  do {                                                        \
    if (auto r_ = (expr); !r_) return shell::err(r_.error()); \
  } while (0)

template <class T>
std::optional<T> read_or_none(const shell::Result<T>& r) {
  if (!r) return std::nullopt;
  return r.value();
}

// Reads the primary monitor, failing with the shell's text or "Could not get primary monitor".
shell::Result<shell::Monitor> require_primary(const shell::Window& w) {
  auto m = w.primary_monitor();
  if (!m) return shell::err(m.error());
  if (!m.value()) return shell::err("Could not get primary monitor");
  return *m.value();
}

// The shortcut rules fall back to no monitor on any failure.
std::optional<shell::Monitor> primary_or_none(const shell::Window& w) {
  auto m = w.primary_monitor();
  if (!m) return std::nullopt;
  return m.value();
}

void emit_dropping(shell::App& app, const char* event) { (void)app.emit(event, json(nullptr)); }

// Created hidden so that create_floater can place and size it before it is seen. Only the expanded
// form is resizable and has a taskbar entry.
shell::WindowConfig floater_config(bool expand) {
  shell::WindowConfig c;
  c.label = FLOATER_LABEL;
  c.url = "/floater";
  c.title = "Floater";
  c.inner_size = expand ? shell::LogicalSize{geometry::EXPANDED_W, geometry::EXPANDED_H}
                        : shell::LogicalSize{geometry::COLLAPSED_W, geometry::COLLAPSED_H};
  c.visible = false;
  c.transparent = true;
  c.decorations = false;
  c.shadow = false;
  c.always_on_top = true;
  c.focused = true;
  c.resizable = expand;
  c.skip_taskbar = !expand;
  c.create_at_start = false;
  return c;
}

// A hidden floater is shown at its old size whatever expand says, and a failed visibility read
// counts as hidden. A visible one is focused, and grows only when expand is set and it is still
// narrow.
shell::Result<void> show_existing(shell::Window& w, bool expand) {
  const bool visible = w.is_visible().value_or(false);
  if (!visible) {
    TRY(w.set_always_on_top(true));
    TRY(w.show());
    TRY(w.set_focus());
    return {};
  }
  TRY(w.set_focus());
  if (!expand) return {};
  auto size = w.outer_size();
  TRY(size);
  const double threshold = geometry::already_expanded_width(read_or_none(w.scale_factor()));
  // At scale 1.5 the threshold is 332 * 1.5 = 498: a collapsed 495 goes on to expand, an expanded
  // 840 returns with its size and place kept.
  if (double(size.value().width) > threshold) return {};
  auto pos = w.outer_position();
  TRY(pos);
  auto monitor = require_primary(w);
  TRY(monitor);
  const Rect r = geometry::expand_rect(Read::of(pos.value(), size.value()), monitor.value());
  TRY(w.set_resizable(true));
  TRY(w.set_size(r.size()));
  TRY(w.set_position(r.position()));
  TRY(w.set_skip_taskbar(false));
  return {};
}

shell::Result<void> create_floater(shell::App& app, bool expand) {
  auto created = app.create_window(floater_config(expand));
  if (!created) return shell::err("Failed to create floater window: " + created.error());
  shell::Window& w = *created.value();
  auto monitor = require_primary(w);
  TRY(monitor);
  // The window was created with a logical size; from here the rectangle is physical, scaled by the
  // primary monitor.
  const Rect r = geometry::creation_rect(monitor.value(), expand);
  TRY(w.set_position(r.position()));
  TRY(w.set_decorations(false));
  TRY(w.set_size(r.size()));
  TRY(w.set_resizable(expand));
  TRY(w.set_skip_taskbar(!expand));
  TRY(w.set_always_on_top(true));
  TRY(w.set_ignore_cursor_events(false));
  TRY(w.show());
  TRY(w.set_focus());
  return {};
}

// The shortcut expansion shared by F9 and the toggle chord: 560 x 420 scaled by the primary
// monitor, clamped onto it; physical 560 x 420 in place when there is none. Failures are skipped.
void expand_ignoring_failures(shell::Window& w, const Read& read) {
  const auto m = primary_or_none(w);
  (void)w.set_resizable(true);
  if (m) {
    const Rect r = geometry::expand_rect(read, *m);
    (void)w.set_size(r.size());
    (void)w.set_position(r.position());
  } else {
    (void)w.set_size({uint32_t(geometry::EXPANDED_W), uint32_t(geometry::EXPANDED_H)});
  }
  (void)w.set_skip_taskbar(false);
  (void)w.set_always_on_top(true);
  (void)w.show();
  (void)w.set_focus();
}

}  // namespace

shell::Result<void> show_or_create_floater(shell::App& app, bool expand) {
  if (auto w = app.get_window(FLOATER_LABEL)) return show_existing(*w, expand);
  return create_floater(app, expand);
}

// Does not check visibility or width, so a hidden floater is shown and an already expanded one is
// placed again. Failed reads fall back to default values.
void expand_floater(shell::App& app) {
  auto w = app.get_window(FLOATER_LABEL);
  if (!w) return;
  const auto size = w->outer_size().value_or({});
  const auto pos = w->outer_position().value_or({});
  expand_ignoring_failures(*w, Read::of(pos, size));
  emit_dropping(app, "floater-set-expanded");
}

// Three outcomes by width, tested widest first because a report-mode window also passes the
// expanded test. At scale 2 the limits are 1320 and 680: a monitor-wide 3840 makes the page leave
// report mode, an expanded 1120 collapses, a collapsed 660 expands. A hidden floater expands at
// any width.
void toggle_floater_from_shortcut(shell::App& app) {
  auto w = app.get_window(FLOATER_LABEL);
  if (!w) return;
  const bool visible = w->is_visible().value_or(false);
  const auto size = w->outer_size().value_or({});
  const double width = size.width;
  const auto scale = read_or_none(w->scale_factor());
  const double threshold = geometry::toggle_expanded_width(scale);

  if (visible && width > geometry::report_mode_width(scale)) {
    // The page leaves report mode itself.
    emit_dropping(app, "floater-minimize-report-mode");
    return;
  }
  if (visible && width > threshold) {
    if (auto m = primary_or_none(*w)) {
      const auto pos = w->outer_position().value_or({});
      const Rect r = geometry::collapse_rect(Read::of(pos, size), *m);
      (void)w->set_decorations(false);
      (void)w->set_resizable(false);
      (void)w->set_size(r.size());
      (void)w->set_position(r.position());
      (void)w->set_skip_taskbar(true);
      (void)w->set_always_on_top(true);
    }
    emit_dropping(app, "floater-set-collapsed");
    return;
  }
  const auto pos = w->outer_position().value_or({});
  expand_ignoring_failures(*w, Read::of(pos, size));
  if (!visible) (void)w->show();
  (void)w->set_focus();
  emit_dropping(app, "floater-set-expanded");
}

// The expanded flag is the state to reach, not the present one. The position, monitor and size are
// all read before the first change, so a failed read leaves the window as it was.
shell::Result<void> toggle_floater(shell::Window& w, bool expanded) {
  auto pos = w.outer_position();
  TRY(pos);
  auto monitor = require_primary(w);
  TRY(monitor);
  auto size = w.outer_size();
  TRY(size);
  if (expanded) {
    TRY(w.set_resizable(true));
  } else {
    TRY(w.set_decorations(false));
    TRY(w.set_resizable(false));
  }
  const Rect r =
      geometry::toggle_rect(Read::of(pos.value(), size.value()), expanded, monitor.value());
  TRY(w.set_size(r.size()));
  TRY(w.set_position(r.position()));
  TRY(w.set_skip_taskbar(!expanded));
  TRY(w.set_always_on_top(true));
  return {};
}

// Uses the monitor the window is on, and the primary one only when the shell reports none; a
// failed read is an error and not a reason to fall back. Both directions end resizable, in the
// taskbar and on top, because leaving report mode returns to the expanded form.
shell::Result<void> set_floater_report_mode(shell::Window& w, bool enabled) {
  auto current = w.current_monitor();
  TRY(current);
  std::optional<shell::Monitor> monitor = current.value();
  if (!monitor) {
    monitor = primary_or_none(w);
    if (!monitor) return shell::err("Could not get monitor");
  }
  const Rect r = geometry::report_mode_rect(*monitor, enabled);
  TRY(w.set_resizable(true));
  TRY(w.set_size(r.size()));
  TRY(w.set_position(r.position()));
  TRY(w.set_skip_taskbar(false));
  TRY(w.set_always_on_top(true));
  return {};
}

shell::Result<void> resize_floater_to_content(shell::Window& w, double height) {
  auto monitor = require_primary(w);
  TRY(monitor);
  auto pos = w.outer_position();
  TRY(pos);
  auto size = w.outer_size();
  TRY(size);
  const Rect r =
      geometry::content_rect(Read::of(pos.value(), size.value()), height, monitor.value());
  // Width and x are written back as read, so only the height and the top edge change.
  TRY(w.set_size({size.value().width, r.size().height}));
  TRY(w.set_position({pos.value().x, r.position().y}));
  return {};
}

shell::Result<void> set_window_always_on_top(shell::Window& w, bool always_on_top) {
  return w.set_always_on_top(always_on_top);
}

}  // namespace quorel::host
