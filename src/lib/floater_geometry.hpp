// The floater's arithmetic as plain functions of what was read, so the numbers can be pinned
// without a window. Everything is computed in double and rounded only when requested.
#pragma once

#include <optional>

#include "shell/types.hpp"

namespace quorel::host::geometry {

inline constexpr double COLLAPSED_W = 330, COLLAPSED_H = 128;
inline constexpr double EXPANDED_W = 560, EXPANDED_H = 420;
inline constexpr double BOTTOM_MARGIN = 70;
inline constexpr double REPORT_MODE_WIDTH = 660;
inline constexpr double CONTENT_FLOOR = 120, CONTENT_CAP = 0.88;

// min(max(v, lo), hi): the lower bound first, so the upper bound wins when lo > hi.
double clamp(double v, double lo, double hi);
// Nearest integer, halves away from zero, saturated to int32; NaN gives 0.
int32_t round_position(double v);
// Nearest integer, halves away from zero, limited to 0..UINT32_MAX; NaN gives 0.
uint32_t round_size(double v);

// A position and size computed in double, before rounding.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  shell::PhysicalPosition position() const { return {round_position(x), round_position(y)}; }
  shell::PhysicalSize size() const { return {round_size(w), round_size(h)}; }
};

// The window as read: outer position and outer size.
struct Read {
  double x = 0, y = 0, w = 0, h = 0;
  static Read of(shell::PhysicalPosition p, shell::PhysicalSize s) {
    return {double(p.x), double(p.y), double(s.width), double(s.height)};
  }
};

// A new floater: centred on the monitor, 70 px above its bottom, not clamped. Expanded
// 560 x 420 and collapsed 330 x 128, both scaled by the monitor's factor.
Rect creation_rect(const shell::Monitor& m, bool expand);
// Resizes to w x h keeping the horizontal centre and the bottom edge, inside the monitor.
Rect keep_centre_and_bottom(const Read& r, double w, double h, const shell::Monitor& m);
// The shortcut expansions: 560 x 420 scaled by the monitor's factor.
Rect expand_rect(const Read& r, const shell::Monitor& m);
// Collapsed 330 x 128 scaled by the monitor's factor.
Rect collapse_rect(const Read& r, const shell::Monitor& m);
// toggle_floater: 560 x 420 or 330 x 128, both scaled by the monitor's factor.
Rect toggle_rect(const Read& r, bool expanded, const shell::Monitor& m);
// Report mode on: the whole monitor; off: scaled 560 x 420 centred, scaled margin, no clamp.
Rect report_mode_rect(const shell::Monitor& m, bool enabled);
// The content height with its floor and cap; the bottom edge stays inside the monitor.
Rect content_rect(const Read& r, double height, const shell::Monitor& m);

// Widths above which a visible floater counts as expanded or in report mode: logical widths
// scaled by the window's factor, so every mode is told apart at every scale.
double already_expanded_width(std::optional<double> window_scale);  // 332 s, else 662
double toggle_expanded_width(std::optional<double> window_scale);   // 340 s, else 670
double report_mode_width(std::optional<double> window_scale);       // 660 s, else 660

}  // namespace quorel::host::geometry
