#include "hotkeys_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <map>
#include <string>
#include <vector>

namespace shell::gtk {
namespace {

// The shell's key codes (see hotkey.hpp) as X keysyms; 0 for no key.
KeySym keysym_of(uint8_t code) {
  static const KeySym punct[] = {XK_grave, XK_backslash, XK_bracketleft, XK_bracketright, XK_comma};
  static const KeySym punct2[] = {XK_minus, XK_period, XK_apostrophe, XK_semicolon, XK_slash};
  static const KeySym arrows[] = {XK_Down, XK_Left, XK_Right, XK_Up};
  if (code <= 4) return punct[code];
  if (code <= 14) return XK_0 + (code - 5);
  if (code == 15) return XK_equal;
  if (code >= 19 && code <= 44) return XK_a + (code - 19);
  if (code >= 45 && code <= 49) return punct2[code - 45];
  if (code == 52) return XK_BackSpace;
  if (code == 57) return XK_Return;
  if (code == 62) return XK_space;
  if (code == 63) return XK_Tab;
  if (code >= 79 && code <= 82) return arrows[code - 79];
  if (code == 114) return XK_Escape;
  if (code >= 160 && code <= 171) return XK_F1 + (code - 160);
  return 0;
}

unsigned x_modifiers(uint32_t m) {
  unsigned out = 0;
  if (m & mods::ALT) out |= Mod1Mask;
  if (m & mods::CONTROL) out |= ControlMask;
  if (m & mods::SHIFT) out |= ShiftMask;
  if (m & (mods::SUPER | mods::META)) out |= Mod4Mask;
  return out;
}

constexpr unsigned RELEVANT = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Shift with a key that types a character: in a text field it is a capital letter or a sign.
bool types_text(const Hotkey& h) {
  return h.modifiers == mods::SHIFT && (h.key <= 49 || h.key == 62);
}
// A grab matches the exact modifier state, so NumLock (Mod2) and CapsLock (Lock) each need
// their own variant.
constexpr unsigned VARIANTS[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Errors of our requests are collected while a trap is set; others go to the previous handler.
struct Trap {
  Display* display = nullptr;
  int error = 0;
  XErrorHandler previous = nullptr;
};
Trap* active_trap = nullptr;

int trap_handler(Display* d, XErrorEvent* e) {
  if (active_trap && d == active_trap->display) {
    if (!active_trap->error) active_trap->error = e->error_code;
    return 0;
  }
  if (active_trap && active_trap->previous) return active_trap->previous(d, e);
  return 0;
}

}  // namespace

struct X11GlobalShortcuts::State {
  Callback callback;
  Display* display = nullptr;
  ::Window root = 0;
  guint fd_source = 0;
  guint idle_source = 0;
  struct Grab {
    Hotkey hotkey;
    KeyCode keycode;
    unsigned modifiers;
    bool down = false;
    bool let_go = false;  // not grabbed while the focus is in the program (types_text)
  };
  std::map<uint32_t, Grab> grabs;  // by id
  bool focus_inside = false;

  // Runs fn with errors of this connection trapped; the first error code, or 0.
  template <class Fn>
  int trapped(Fn fn) {
    Trap trap;
    trap.display = display;
    XSync(display, False);
    trap.previous = XSetErrorHandler(trap_handler);
    active_trap = &trap;
    fn();
    XSync(display, False);
    active_trap = nullptr;
    XSetErrorHandler(trap.previous);
    return trap.error;
  }

  // The error of the first variant refused, or 0; a refused grab takes none of its variants.
  int grab(const Grab& g) {
    std::vector<unsigned> grabbed;
    int error = 0;
    for (unsigned v : VARIANTS) {
      error = trapped([&] {
        XGrabKey(display, g.keycode, g.modifiers | v, root, False, GrabModeAsync, GrabModeAsync);
      });
      if (error) break;
      grabbed.push_back(v);
    }
    if (error) {
      trapped([&] {
        for (unsigned v : grabbed) XUngrabKey(display, g.keycode, g.modifiers | v, root);
      });
    }
    return error;
  }

  void ungrab(const Grab& g) {
    if (g.let_go) return;
    trapped([&] {
      for (unsigned v : VARIANTS) XUngrabKey(display, g.keycode, g.modifiers | v, root);
    });
  }

  // The round trips may have read events into Xlib's queue without the fd waking us.
  void schedule_drain() {
    if (idle_source || XEventsQueued(display, QueuedAlready) == 0) return;
    idle_source = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* s = static_cast<State*>(self);
          s->idle_source = 0;
          s->drain();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void drain() {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != KeyPress && e.type != KeyRelease) continue;
      const unsigned state = e.xkey.state & RELEVANT;
      for (auto& [id, g] : grabs) {
        if (g.keycode != e.xkey.keycode) continue;
        if (e.type == KeyPress) {
          if (g.modifiers != state) continue;
          // Detectable auto-repeat sends repeats as presses without releases: drop them.
          if (g.down) break;
          g.down = true;
          const Hotkey h = g.hotkey;
          callback(h, ShortcutState::Pressed);
        } else {
          if (!g.down) continue;
          g.down = false;
          const Hotkey h = g.hotkey;
          callback(h, ShortcutState::Released);
        }
        break;  // the callback may have changed the grabs
      }
    }
  }
};

X11GlobalShortcuts::X11GlobalShortcuts(Callback callback) : state_(std::make_unique<State>()) {
  state_->callback = std::move(callback);
  state_->display = XOpenDisplay(nullptr);
  if (!state_->display) return;
  state_->root = DefaultRootWindow(state_->display);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(state_->display, True, &supported);
  state_->fd_source = g_unix_fd_add(
      ConnectionNumber(state_->display), G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<State*>(self)->drain();
        return G_SOURCE_CONTINUE;
      },
      state_.get());
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  if (state_->fd_source) g_source_remove(state_->fd_source);
  if (state_->idle_source) g_source_remove(state_->idle_source);
  if (state_->display) XCloseDisplay(state_->display);
}

Result<void> X11GlobalShortcuts::register_impl(const Hotkey& h) {
  State& s = *state_;
  if (!s.display) return err("Failed to register hotkey " + hotkey_text(h) + ": no X display");
  if (s.grabs.count(h.id)) return err("HotKey already registered: " + hotkey_text(h));
  const KeySym sym = keysym_of(h.key);
  const KeyCode keycode = sym ? XKeysymToKeycode(s.display, sym) : 0;
  if (!keycode) return err("Failed to register hotkey " + hotkey_text(h) + ": no such key");
  State::Grab g{h, keycode, x_modifiers(h.modifiers)};
  // Grabbed even while it is to be let go: a chord another program holds is refused now.
  const int error = s.grab(g);
  if (error) {
    s.schedule_drain();
    if (error == BadAccess) return err("HotKey already registered: " + hotkey_text(h));
    char text[256] = {};
    XGetErrorText(s.display, error, text, sizeof text);
    return err("Failed to register hotkey " + hotkey_text(h) + ": " + text);
  }
  if (s.focus_inside && types_text(h)) {
    s.ungrab(g);
    g.let_go = true;
  }
  s.grabs.emplace(h.id, g);
  s.schedule_drain();
  return {};
}

Result<void> X11GlobalShortcuts::unregister_impl(const Hotkey& h) {
  State& s = *state_;
  auto it = s.grabs.find(h.id);
  if (it == s.grabs.end()) return {};
  s.ungrab(it->second);
  s.grabs.erase(it);
  s.schedule_drain();
  return {};
}

Result<void> X11GlobalShortcuts::unregister_all_impl() {
  State& s = *state_;
  for (const auto& [id, g] : s.grabs) s.ungrab(g);
  s.grabs.clear();
  if (s.display) s.schedule_drain();
  return {};
}

void X11GlobalShortcuts::set_focus_inside(bool inside) {
  State& s = *state_;
  if (!s.display || s.focus_inside == inside) return;
  s.focus_inside = inside;
  for (auto& [id, g] : s.grabs) {
    if (!types_text(g.hotkey)) continue;
    if (inside && !g.let_go) {
      s.ungrab(g);
      g.let_go = true;
    } else if (!inside && g.let_go) {
      g.let_go = false;
      g.down = false;
      if (const int error = s.grab(g)) {
        // Another program took the chord meanwhile; it stays ours to try again next time.
        g.let_go = true;
        g_printerr("Warning: could not take the shortcut %s back (X error %d)\n",
                   hotkey_text(g.hotkey).c_str(), error);
      }
    }
  }
  s.schedule_drain();
}

bool X11GlobalShortcuts::key_left_by_page(unsigned keycode, unsigned state, bool pressed) {
  State& s = *state_;
  for (auto& [id, g] : s.grabs) {
    if (!g.let_go || g.keycode != keycode) continue;
    if (pressed) {
      if (g.modifiers != (state & RELEVANT)) continue;
      if (g.down) return true;  // auto-repeat
      g.down = true;
      const Hotkey h = g.hotkey;
      s.callback(h, ShortcutState::Pressed);
    } else {
      if (!g.down) continue;
      g.down = false;
      const Hotkey h = g.hotkey;
      s.callback(h, ShortcutState::Released);
    }
    return true;
  }
  return false;
}

bool X11GlobalShortcuts::is_registered_impl(const Hotkey& h) const {
  return state_->grabs.count(h.id) > 0;
}

}  // namespace shell::gtk
