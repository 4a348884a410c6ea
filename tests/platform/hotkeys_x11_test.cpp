// The X11 global-shortcut facility against a real X server: run with DISPLAY set (Xvfb) and
// xdotool installed; skipped otherwise.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "../shell/gtk/hotkeys_x11.hpp"
#include "lib/run.hpp"
#include "lib/shortcut_rules.hpp"
#include "lib/shortcuts.hpp"
#include "shell/testing.hpp"

// The GLib main loop the facility attaches to; the test only needs one iteration at a time.
extern "C" int g_main_context_iteration(void* context, int may_block);

#include "support/display_input_lock.hpp"

namespace {

using testsupport::DisplayInputLock;

using shell::Hotkey;
using shell::ShortcutState;
namespace mods = shell::mods;

const Hotkey SHIFT_X = Hotkey::make(mods::SHIFT, 42);

struct Seen {
  std::vector<std::pair<uint32_t, ShortcutState>> reports;
};

// Pumps the main loop while fn runs on another thread, and a little after.
template <class Fn>
void pump_while(Fn fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, 0);
  t.join();
  until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class X11Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || std::system("command -v xdotool >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "needs DISPLAY and xdotool";
    }
    lock_.emplace();
    // A busy server may turn a connection away for a moment.
    for (int i = 0; i < 20 && !other_; ++i) {
      other_ = XOpenDisplay(nullptr);
      if (!other_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
  }
  // Whether another client can grab the key with exactly these X modifiers.
  bool other_can_grab(KeySym sym, unsigned modifiers) {
    const KeyCode code = XKeysymToKeycode(other_, sym);
    failed_ = false;
    XSync(other_, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
      failed_ = true;
      return 0;
    });
    XGrabKey(other_, code, modifiers, DefaultRootWindow(other_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other_, False);
    XUngrabKey(other_, code, modifiers, DefaultRootWindow(other_));
    XSync(other_, False);
    XSetErrorHandler(previous);
    return !failed_;
  }

  std::optional<DisplayInputLock> lock_;
  static inline bool failed_ = false;
  Display* other_ = nullptr;
};

TEST_F(X11Hotkeys, ReportsOnePressPerKeyPressAndRelease) {
  Seen seen;
  shell::gtk::X11GlobalShortcuts hotkeys(
      [&](const Hotkey& h, ShortcutState s) { seen.reports.emplace_back(h.id, s); });
  ASSERT_TRUE(hotkeys.register_hotkey(SHIFT_X));
  EXPECT_TRUE(hotkeys.is_registered(SHIFT_X));
  pump_while([] { ASSERT_EQ(std::system("xdotool key shift+x"), 0); });
  ASSERT_FALSE(seen.reports.empty());
  EXPECT_EQ(seen.reports.front(), (std::pair{SHIFT_X.id, ShortcutState::Pressed}));
  EXPECT_EQ(std::count(seen.reports.begin(), seen.reports.end(),
                       std::pair{SHIFT_X.id, ShortcutState::Pressed}),
            1);

  // Held long enough for the server's auto-repeat: still one press.
  seen.reports.clear();
  pump_while(
      [] { ASSERT_EQ(std::system("xdotool keydown shift+x sleep 0.8 keyup x keyup shift"), 0); });
  EXPECT_EQ(std::count(seen.reports.begin(), seen.reports.end(),
                       std::pair{SHIFT_X.id, ShortcutState::Pressed}),
            1);
  // A key without the chord's modifiers is not ours.
  seen.reports.clear();
  pump_while([] { ASSERT_EQ(std::system("xdotool key x"), 0); });
  EXPECT_TRUE(seen.reports.empty());
}

TEST_F(X11Hotkeys, AHotkeyHeldElsewhereIsRefusedAndLeavesNoPartialGrab) {
  // Another client holds only the NumLock variant of Shift+X.
  const KeyCode x = XKeysymToKeycode(other_, XK_x);
  XGrabKey(other_, x, ShiftMask | Mod2Mask, DefaultRootWindow(other_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other_, False);

  shell::gtk::X11GlobalShortcuts hotkeys([](const Hotkey&, ShortcutState) {});
  auto r = hotkeys.register_hotkey(SHIFT_X);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "HotKey already registered: shift+KeyX");
  EXPECT_FALSE(hotkeys.is_registered(SHIFT_X));
  // The variants that had succeeded were given back.
  EXPECT_TRUE(other_can_grab(XK_x, ShiftMask));
  EXPECT_TRUE(other_can_grab(XK_x, ShiftMask | LockMask));

  XUngrabKey(other_, x, ShiftMask | Mod2Mask, DefaultRootWindow(other_));
  XSync(other_, False);
  EXPECT_TRUE(hotkeys.register_hotkey(SHIFT_X));
}

TEST_F(X11Hotkeys, RegistrationsAndTheirRemoval) {
  shell::gtk::X11GlobalShortcuts hotkeys([](const Hotkey&, ShortcutState) {});
  const Hotkey f9 = Hotkey::make(0, 168);
  const Hotkey super_z = Hotkey::make(mods::SUPER | mods::CONTROL | mods::ALT, 44);
  ASSERT_TRUE(hotkeys.register_hotkey(f9));
  ASSERT_TRUE(hotkeys.register_hotkey(super_z));
  EXPECT_FALSE(other_can_grab(XK_F9, 0));
  EXPECT_FALSE(other_can_grab(XK_F9, Mod2Mask | LockMask));
  EXPECT_FALSE(other_can_grab(XK_z, Mod4Mask | ControlMask | Mod1Mask));
  // Holding a hotkey already is refused like a hotkey held elsewhere.
  EXPECT_EQ(hotkeys.register_hotkey(f9).error(), "HotKey already registered: F9");

  ASSERT_TRUE(hotkeys.unregister(f9));
  EXPECT_TRUE(other_can_grab(XK_F9, 0));
  EXPECT_TRUE(hotkeys.unregister(f9));  // already gone
  ASSERT_TRUE(hotkeys.unregister_all());
  EXPECT_FALSE(hotkeys.is_registered(super_z));
  EXPECT_TRUE(other_can_grab(XK_z, Mod4Mask | ControlMask | Mod1Mask));
}

TEST_F(X11Hotkeys, AToggleChordHeldElsewhereLeavesF9AndPushToTalkWorking) {
  // Another program holds Shift+X from before the host starts.
  const KeyCode x = XKeysymToKeycode(other_, XK_x);
  XGrabKey(other_, x, ShiftMask, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
  XSync(other_, False);

  shell::testing::TestApp app(quorel::host::make_settings());
  app.add_window("main");
  quorel::host::testing::reset_ptt_shortcut();
  shell::gtk::X11GlobalShortcuts hotkeys(
      [&](const Hotkey& h, ShortcutState s) { quorel::host::handle_global_shortcut(app, h, s); });
  app.use_shortcuts(&hotkeys);
  ::testing::internal::CaptureStderr();
  (void)hotkeys.unregister_all();
  EXPECT_FALSE(quorel::host::register_toggle_shortcut(app, SHIFT_X));
  quorel::host::register_open_floater_hotkey(app);
  quorel::host::register_default_ptt_shortcut(app);
  (void)::testing::internal::GetCapturedStderr();

  // The page's start-up call asks for Shift+X again and is refused.
  const auto update = [&](const char* command, const char* code) {
    return app.invoke("main", command,
                      shell::json{{"modifiers", shell::json::array({"SHIFT"})}, {"code", code}});
  };
  auto a = update("update_global_shortcut", "KeyX");
  EXPECT_EQ(a.error.value_or(""),
            "Failed to register shortcut: HotKey already registered: shift+KeyX");
  EXPECT_FALSE(other_can_grab(XK_F9, 0)) << "F9 is no longer ours";
  EXPECT_FALSE(other_can_grab(XK_z, ShiftMask)) << "Shift+Z is no longer ours";

  // A refused push-to-talk change keeps Shift+Z.
  a = update("update_ptt_shortcut", "KeyX");
  EXPECT_EQ(a.error.value_or(""),
            "Failed to register PTT shortcut: HotKey already registered: shift+KeyX");
  EXPECT_FALSE(other_can_grab(XK_z, ShiftMask)) << "Shift+Z is no longer ours";

  // And the real key still talks.
  pump_while([] { ASSERT_EQ(std::system("xdotool key shift+z"), 0); });
  std::vector<std::string> names;
  for (const auto& [name, payload] : app.emitted()) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"floater-mic-toggle"});

  XUngrabKey(other_, x, ShiftMask, DefaultRootWindow(other_));
  XSync(other_, False);
  (void)hotkeys.unregister_all();
  quorel::host::testing::reset_ptt_shortcut();
}

TEST(X11HotkeysWithoutDisplay, RefusesEveryRegistration) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":9876", 1);
  shell::gtk::X11GlobalShortcuts hotkeys([](const Hotkey&, ShortcutState) {});
  if (old) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  auto r = hotkeys.register_hotkey(SHIFT_X);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to register hotkey shift+KeyX: no X display");
  EXPECT_FALSE(hotkeys.is_registered(SHIFT_X));
  EXPECT_TRUE(hotkeys.unregister(SHIFT_X));
  EXPECT_TRUE(hotkeys.unregister_all());
}

}  // namespace

namespace {

// Shift plus a printable key is let go while the focus is inside the program, and taken back
// when it leaves; other chords stay grabbed throughout.
TEST_F(X11Hotkeys, ShiftLetterChordsAreLetGoWhileTheFocusIsInside) {
  Seen seen;
  shell::gtk::X11GlobalShortcuts hotkeys(
      [&](const Hotkey& h, ShortcutState s) { seen.reports.emplace_back(h.id, s); });
  const Hotkey f9 = Hotkey::make(0, 168);
  const Hotkey ctrl_shift_x = Hotkey::make(mods::CONTROL | mods::SHIFT, 42);
  ASSERT_TRUE(hotkeys.register_hotkey(SHIFT_X));
  ASSERT_TRUE(hotkeys.register_hotkey(f9));
  ASSERT_TRUE(hotkeys.register_hotkey(ctrl_shift_x));
  EXPECT_FALSE(other_can_grab(XK_x, ShiftMask));

  hotkeys.set_focus_inside(true);
  EXPECT_TRUE(other_can_grab(XK_x, ShiftMask)) << "let go: Shift+X types a capital there";
  EXPECT_FALSE(other_can_grab(XK_F9, 0));
  EXPECT_FALSE(other_can_grab(XK_x, ShiftMask | ControlMask));
  EXPECT_TRUE(hotkeys.is_registered(SHIFT_X));
  // A chord registered meanwhile is still checked against other programs, then let go too.
  const Hotkey shift_z = Hotkey::make(mods::SHIFT, 44);
  ASSERT_TRUE(hotkeys.register_hotkey(shift_z));
  EXPECT_TRUE(other_can_grab(XK_z, ShiftMask));

  // The page hands back the chord it did not handle: one press, then its release.
  const unsigned x = XKeysymToKeycode(other_, XK_x);
  EXPECT_TRUE(hotkeys.key_left_by_page(x, ShiftMask, true));
  EXPECT_TRUE(hotkeys.key_left_by_page(x, ShiftMask, true));  // auto-repeat
  EXPECT_TRUE(hotkeys.key_left_by_page(x, ShiftMask, false));
  EXPECT_FALSE(hotkeys.key_left_by_page(x, 0, true)) << "a plain x is not the chord";
  EXPECT_EQ(seen.reports,
            (std::vector<std::pair<uint32_t, ShortcutState>>{
                {SHIFT_X.id, ShortcutState::Pressed}, {SHIFT_X.id, ShortcutState::Released}}));

  hotkeys.set_focus_inside(false);
  EXPECT_FALSE(other_can_grab(XK_x, ShiftMask));
  EXPECT_FALSE(other_can_grab(XK_z, ShiftMask));
  EXPECT_FALSE(hotkeys.key_left_by_page(x, ShiftMask, true)) << "grabbed again: the grab reports";
  ASSERT_TRUE(hotkeys.unregister_all());
  EXPECT_TRUE(other_can_grab(XK_x, ShiftMask));
}

}  // namespace
