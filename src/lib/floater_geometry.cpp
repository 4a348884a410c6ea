/*
 * Computes the floater's rectangles in physical pixels from a monitor and the window as read,
 * without touching a window. Collapsed and expanded sizes are logical constants times the
 * monitor's scale factor, and the position then follows from the size. Values stay in double until
 * Rect rounds them.
 */
#include "lib/floater_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorel::host::geometry {
namespace {

// Fields in double, so that adding a position and a size cannot overflow an integer.
struct Mon {
  double x, y, w, h, s;
  explicit Mon(const shell::Monitor& m)
      : x(m.position.x), y(m.position.y), w(m.size.width), h(m.size.height), s(m.scale_factor) {}
};

}  // namespace

double clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

int32_t round_position(double v) {
  // NaN fails both range tests below, and casting it or an out-of-range double to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

uint32_t round_size(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= 0) return 0;
  if (r >= double(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(r);
}

Rect creation_rect(const shell::Monitor& monitor, bool expand) {
  const Mon m(monitor);
  Rect out;
  out.w = (expand ? EXPANDED_W : COLLAPSED_W) * m.s;
  out.h = (expand ? EXPANDED_H : COLLAPSED_H) * m.s;
  out.x = m.x + (m.w - out.w) * 0.5;
  out.y = m.y + m.h - out.h - BOTTOM_MARGIN;
  return out;
}

Rect keep_centre_and_bottom(const Read& r, double w, double h, const shell::Monitor& monitor) {
  const Mon m(monitor);
  Rect out;
  out.w = w;
  out.h = h;
  // A collapsed 330 x 128 at (795, 882) on a 1920 x 1080 monitor at scale 1 expands to x = 795 +
  // 165 - 280 = 680 and y = 882 + 128 - 420 = 590. If the size exceeds the monitor the upper bound
  // wins, so the excess runs off the left or top.
  out.x = clamp(r.x + r.w * 0.5 - w * 0.5, m.x, m.x + m.w - w);
  out.y = clamp(r.y + r.h - h, m.y, m.y + m.h - h);
  return out;
}

Rect expand_rect(const Read& r, const shell::Monitor& m) {
  return keep_centre_and_bottom(r, EXPANDED_W * m.scale_factor, EXPANDED_H * m.scale_factor, m);
}

Rect collapse_rect(const Read& r, const shell::Monitor& m) {
  return keep_centre_and_bottom(r, COLLAPSED_W * m.scale_factor, COLLAPSED_H * m.scale_factor, m);
}

Rect toggle_rect(const Read& r, bool expanded, const shell::Monitor& m) {
  const double s = m.scale_factor;
  return expanded ? keep_centre_and_bottom(r, EXPANDED_W * s, EXPANDED_H * s, m)
                  : keep_centre_and_bottom(r, COLLAPSED_W * s, COLLAPSED_H * s, m);
}

Rect report_mode_rect(const shell::Monitor& monitor, bool enabled) {
  const Mon m(monitor);
  if (enabled) return Rect{m.x, m.y, m.w, m.h};
  Rect out;
  out.w = EXPANDED_W * m.s;
  out.h = EXPANDED_H * m.s;
  out.x = (m.w - out.w) * 0.5 + m.x;
  out.y = m.y + m.h - out.h - BOTTOM_MARGIN * m.s;
  return out;
}

Rect content_rect(const Read& r, double height, const shell::Monitor& monitor) {
  const Mon m(monitor);
  Rect out;
  out.w = r.w;
  // The cap is applied last, so it wins over the floor. On a monitor 1080 high, 50 becomes 120 and
  // 2000 becomes 950.4.
  out.h = std::min(std::max(height, CONTENT_FLOOR), CONTENT_CAP * m.h);
  out.x = r.x;
  out.y = clamp(r.y + r.h - out.h, m.y, m.y + m.h - out.h);
  return out;
}

// Compared in logical pixels: at scale 2 a collapsed pill is 660 physical pixels wide, as wide
// as the physical report-mode width, so physical thresholds would never tell them apart.
double already_expanded_width(std::optional<double> s) { return s ? (COLLAPSED_W + 2) * *s : 662; }

// With no scale known, 670 still lies above a collapsed pill at scale 2, which is 660 wide.
double toggle_expanded_width(std::optional<double> s) { return s ? (COLLAPSED_W + 10) * *s : 670; }

double report_mode_width(std::optional<double> s) { return REPORT_MODE_WIDTH * s.value_or(1); }

}  // namespace quorel::host::geometry
