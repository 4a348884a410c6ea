// The operations every shell implements, named once for all of them: a shell's window class
// puts SHELL_WINDOW_OPERATIONS in its protected part, its app class SHELL_APP_OPERATIONS (and
// global_shortcuts_impl of its own).
#pragma once

#include "shell/app.hpp"
#include "shell/window.hpp"

// Declares overrides only: the class that uses the macro must still define each function. It sets
// no access level, so the place of use decides that, and the type names are unqualified, so they
// must resolve there, as they do inside namespace shell or one nested in it. The getters are const
// and the operations that change the window are not; a signature that drifts from the base class
// stops compiling because of override. Every line but the last needs its trailing backslash.
#define SHELL_WINDOW_OPERATIONS                                         \
  Result<bool> is_visible_impl() const override;                        \
  Result<PhysicalPosition> outer_position_impl() const override;        \
  Result<PhysicalSize> outer_size_impl() const override;                \
  Result<double> scale_factor_impl() const override;                    \
  Result<std::optional<Monitor>> current_monitor_impl() const override; \
  Result<std::optional<Monitor>> primary_monitor_impl() const override; \
  Result<WindowState> state_impl() const override;                      \
  Result<void> set_size_impl(PhysicalSize) override;                    \
  Result<void> set_position_impl(PhysicalPosition) override;            \
  Result<void> set_decorations_impl(bool) override;                     \
  Result<void> set_always_on_top_impl(bool) override;                   \
  Result<void> set_skip_taskbar_impl(bool) override;                    \
  Result<void> set_ignore_cursor_events_impl(bool) override;            \
  Result<void> set_resizable_impl(bool) override;                       \
  Result<void> show_impl() override;                                    \
  Result<void> hide_impl() override;                                    \
  Result<void> set_focus_impl() override;                               \
  Result<void> unminimize_impl() override;                              \
  Result<void> minimize_impl() override;                                \
  Result<void> close_impl() override;                                   \
  Result<void> start_dragging_impl() override;

// Covers the pure virtual functions of App except global_shortcuts_impl, so a class stays abstract
// until it declares that one too. App's public functions forward to these, which means a new pure
// virtual there needs a line here and a definition in each class using the macro. The last
// declaration brings its own semicolon.
#define SHELL_APP_OPERATIONS                                                      \
  WindowPtr get_window_impl(const std::string& label) const override;             \
  std::vector<WindowPtr> windows_impl() const override;                           \
  Result<WindowPtr> create_window_impl(const WindowConfig&) override;             \
  Result<void> emit_impl(const std::string& event, const json& payload) override; \
  Result<std::optional<Monitor>> primary_monitor_impl() const override;           \
  Result<std::vector<Monitor>> available_monitors_impl() const override;          \
  Result<PhysicalPosition> cursor_position_impl() const override;                 \
  void exit_impl(int code) override;                                              \
  void restart_impl() override;                                                   \
  void dispatch_impl(std::function<void()> fn) override;                          \
  int run_impl() override;
