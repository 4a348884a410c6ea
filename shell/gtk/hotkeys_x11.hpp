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
