// A window with its web view, known by its label. Getters and requests may be made from any
// thread; every backend carries them out on the main thread in the order they are made.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell {

struct WindowConfig {
  std::string label;
  std::string url;  // app path ("index.html", "/floater"), served from the app origin
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool center = false;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool focused = true;
  bool resizable = true;
  bool skip_taskbar = false;
  bool create_at_start = true;  // only read for the configured windows
};

enum class WindowEventKind {
  Focused,         // focused tells gain or loss
  CloseRequested,  // the close is not refused
  Destroyed,
  Moved,
  Resized,
  ScaleFactorChanged,
  ThemeChanged,
};

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;
};

// The window's flags and inner geometry, read together for the page library's getters.
struct WindowState {
  std::string title;
  PhysicalPosition inner_position;  // the web view's top-left corner on the desktop
  PhysicalSize inner_size;          // the web view's size
  bool visible = false, focused = false, minimized = false, maximized = false;
  bool fullscreen = false, decorated = true, resizable = true, closable = true;
  bool enabled = true, always_on_top = false;
  bool dark = false;  // the theme the window is drawn in
};

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  Result<bool> is_visible() const { return is_visible_impl(); }
  Result<PhysicalPosition> outer_position() const { return outer_position_impl(); }
  Result<PhysicalSize> outer_size() const { return outer_size_impl(); }
  Result<double> scale_factor() const { return scale_factor_impl(); }
  Result<std::optional<Monitor>> current_monitor() const { return current_monitor_impl(); }
  Result<std::optional<Monitor>> primary_monitor() const { return primary_monitor_impl(); }
  Result<WindowState> state() const { return state_impl(); }

  Result<void> set_size(PhysicalSize s) { return set_size_impl(s); }
  Result<void> set_position(PhysicalPosition p) { return set_position_impl(p); }
  Result<void> set_decorations(bool on) { return set_decorations_impl(on); }
  Result<void> set_always_on_top(bool on) { return set_always_on_top_impl(on); }
  Result<void> set_skip_taskbar(bool on) { return set_skip_taskbar_impl(on); }
  Result<void> set_ignore_cursor_events(bool on) { return set_ignore_cursor_events_impl(on); }
  Result<void> set_resizable(bool on) { return set_resizable_impl(on); }
  Result<void> show() { return show_impl(); }
  Result<void> hide() { return hide_impl(); }
  Result<void> set_focus() { return set_focus_impl(); }
  Result<void> unminimize() { return unminimize_impl(); }
  Result<void> minimize() { return minimize_impl(); }
  Result<void> close() { return close_impl(); }
  Result<void> start_dragging() { return start_dragging_impl(); }

 protected:
  explicit Window(std::string label) : label_(std::move(label)) {}

  virtual Result<bool> is_visible_impl() const = 0;
  virtual Result<PhysicalPosition> outer_position_impl() const = 0;
  virtual Result<PhysicalSize> outer_size_impl() const = 0;
  virtual Result<double> scale_factor_impl() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor_impl() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor_impl() const = 0;
  virtual Result<WindowState> state_impl() const = 0;
  virtual Result<void> set_size_impl(PhysicalSize) = 0;
  virtual Result<void> set_position_impl(PhysicalPosition) = 0;
  virtual Result<void> set_decorations_impl(bool) = 0;
  virtual Result<void> set_always_on_top_impl(bool) = 0;
  virtual Result<void> set_skip_taskbar_impl(bool) = 0;
  virtual Result<void> set_ignore_cursor_events_impl(bool) = 0;
  virtual Result<void> set_resizable_impl(bool) = 0;
  virtual Result<void> show_impl() = 0;
  virtual Result<void> hide_impl() = 0;
  virtual Result<void> set_focus_impl() = 0;
  virtual Result<void> unminimize_impl() = 0;
  virtual Result<void> minimize_impl() = 0;
  virtual Result<void> close_impl() = 0;
  virtual Result<void> start_dragging_impl() = 0;

 private:
  std::string label_;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace shell
