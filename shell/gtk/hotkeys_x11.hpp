// The global-shortcut facility on X11: passive key grabs on the root window over a connection
// of its own, watched from the GLib main loop. Presses (and releases) reach the callback on
// the main thread; a held key reports one press.
#pragma once

#include <functional>
#include <memory>

#include "shell/hotkey.hpp"

namespace shell::gtk {

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  using Callback = std::function<void(const Hotkey&, ShortcutState)>;
  // Construct and use on the main thread, after GTK is initialised.
  explicit X11GlobalShortcuts(Callback callback);
  ~X11GlobalShortcuts() override;

  // Main thread. While one of the program's own windows has the keyboard focus, the grabs of
  // Shift plus a printable key are let go, so that typing a capital letter there types it; they
  // are taken again when the focus leaves the program.
  void set_focus_inside(bool inside);
  // Main thread: a key the focused page left unhandled (outside its text fields). A press or
  // release of a let-go shortcut is reported as the grab would have; true when it was one.
  bool key_left_by_page(unsigned keycode, unsigned state, bool pressed);

 protected:
  Result<void> register_impl(const Hotkey&) override;
  Result<void> unregister_impl(const Hotkey&) override;
  Result<void> unregister_all_impl() override;
  bool is_registered_impl(const Hotkey&) const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace shell::gtk
