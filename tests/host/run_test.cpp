// Start-up wiring: the setup hook's order and warnings, the window-event rules, the context.
#include "lib/run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/testing.hpp"

namespace {

// setup_app also starts the Alt-key hook thread; without a display it only warns, so these
// tests never leave a thread reading a real X server behind.
class Setup : public ::testing::Test {
 protected:
  // Runs before the test body, and so before run_setup can start the hook thread that looks for a
  // display.
  void SetUp() override { unsetenv("DISPLAY"); }
};

using shell::WindowEvent;
using shell::WindowEventKind;
using shell::testing::TestApp;

TEST_F(Setup, RegistersTheStartUpShortcutsInOrder) {
  TestApp app(quorel::host::make_settings());
  ::testing::internal::CaptureStderr();
  // Capturing starts before this call because the warnings are written to stderr while the setup
  // hook runs.
  app.run_setup();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto& log = app.shortcuts().log;
  // ASSERT guards the four indexed reads below. Further log entries are allowed.
  ASSERT_GE(log.size(), 4u);
  // Clearing has to come first: done later, it would drop the chords that start-up has just
  // registered.
  EXPECT_EQ(log[0], "unregister_all()");
  EXPECT_EQ(log[1], "register(shift+KeyX)");
  EXPECT_EQ(log[2], "register(F9)");
  EXPECT_EQ(log[3], "register(shift+KeyZ)");
  // Rules out the exact text "Warning: " and no other output; whatever was captured is printed on
  // failure.
  EXPECT_EQ(err.find("Warning: "), std::string::npos) << err;
}

TEST_F(Setup, RefusalsOnlyWarnAndStartUpGoesOn) {
  TestApp app(quorel::host::make_settings());
  app.shortcuts().unregister_all_failure = "no hotkey service";
  // Refusals are looked up by hotkey id, so the chord is built here to get it. Key code 42 is
  // KeyX.
  const auto shift_x = shell::Hotkey::make(shell::mods::SHIFT, 42);
  app.shortcuts().refuse[shift_x.id] = "HotKey already registered: shift+KeyX";
  ::testing::internal::CaptureStderr();
  app.run_setup();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // A failed clearing is reported, and the registrations after it are still attempted.
  EXPECT_NE(err.find("Warning: Failed to unregister existing shortcuts: no hotkey service\n"),
            std::string::npos)
      << err;
  const auto toggle = err.find("Warning: ");
  EXPECT_NE(err.find("HotKey already registered: shift+KeyX\nThe app will continue without the "
                     "global hotkey. You can still use the floater from the main window.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(toggle, std::string::npos);
  // F9 and push-to-talk were still registered after the refusals.
  EXPECT_TRUE(app.shortcuts().registered.count(168));
  // Key code 44 is KeyZ. F9 above has no modifier bits, so its id is the bare key code 168.
  EXPECT_TRUE(app.shortcuts().registered.count(shell::Hotkey::make(shell::mods::SHIFT, 44).id));
}

TEST(Wayland, OneWarningOnAWaylandSessionAndNoneOnX11) {
  using quorel::host::wayland_warning;
  EXPECT_FALSE(wayland_warning(nullptr, nullptr));
  EXPECT_FALSE(wayland_warning("x11", nullptr));
  // An empty second argument counts the same as a missing one.
  EXPECT_FALSE(wayland_warning("x11", ""));
  // Either sign is enough for the warning: a session type of "wayland", or a non-empty second
  // argument even when the type says "x11".
  for (const auto& w : {wayland_warning("wayland", nullptr), wayland_warning(nullptr, "wayland-0"),
                        wayland_warning("x11", "wayland-0")}) {
    // ASSERT stops before the empty optional would be read.
    ASSERT_TRUE(w);
    EXPECT_EQ(w->find('\n'), std::string::npos) << "one line";
    EXPECT_NE(w->find("Wayland"), std::string::npos);
    EXPECT_NE(w->find("X11 session"), std::string::npos);
  }
}

TEST(WindowEvents, FloaterLosingFocusGoesBackOnTopEveryTime) {
  TestApp app(quorel::host::make_settings());
  app.add_window("main");
  app.add_window("floater");
  // For a Focused event the flag tells gained from lost, so false means that the floater lost
  // focus.
  app.fire_window_event("floater", {WindowEventKind::Focused, false});
  app.fire_window_event("floater", {WindowEventKind::Focused, true});
  app.fire_window_event("floater", {WindowEventKind::Focused, false});
  app.fire_window_event("main", {WindowEventKind::Focused, false});
  // Moved carries false as well, which shows that the event kind is tested and not just the flag.
  // Of these five events, the two focus losses of the floater lead to a request.
  app.fire_window_event("floater", {WindowEventKind::Moved, false});
  EXPECT_EQ(app.requests(), (std::vector<std::string>{"floater.set_always_on_top(true)",
                                                      "floater.set_always_on_top(true)"}));
  app.window("floater")->failures["set_always_on_top"] = "gone";
  app.fire_window_event("floater", {WindowEventKind::Focused, false});  // dropped silently
  // A failed request to go back on top must not end the app, so no exit code is set.
  EXPECT_FALSE(app.exit_code());
}

TEST(WindowEvents, ClosingMainClosesTheFloaterAndExitsWithZero) {
  TestApp app(quorel::host::make_settings());
  app.add_window("main");
  app.add_window("floater");
  // Closing the floater neither exits the app nor sends a request to main.
  app.fire_window_event("floater", {WindowEventKind::CloseRequested, false});
  EXPECT_FALSE(app.exit_code());
  app.fire_window_event("main", {WindowEventKind::CloseRequested, false});
  // The one request covers both events: main's own close request adds floater.close() and no
  // request for main itself.
  EXPECT_EQ(app.requests(), std::vector<std::string>{"floater.close()"});
  EXPECT_EQ(app.exit_code(), 0);

  // Without a floater there is nothing to close, yet the exit code is still set to 0.
  TestApp alone(quorel::host::make_settings());
  alone.add_window("main");
  alone.fire_window_event("main", {WindowEventKind::CloseRequested, false});
  EXPECT_TRUE(alone.requests().empty());
  EXPECT_EQ(alone.exit_code(), 0);
}

TEST(Context, IsBuiltOnItsOwnThread) {
  auto context = quorel::host::build_context_on_thread();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context.value().product_name, "Quorel");
  // Guards the read of the first window below, which must be "main".
  ASSERT_FALSE(context.value().windows.empty());
  EXPECT_EQ(context.value().windows[0].label, "main");
}

TEST(LaunchOptions, ReadsTheBackendSwitches) {
  // The first element is the program name and counts towards the 4. The value of --data-dir is the
  // element after it.
  const char* argv[] = {"quorel", "--automation", "--data-dir", "/tmp/x"};
  // The cast fits the char** parameter, but the strings are literals, so the parser must not write
  // to them.
  auto o = quorel::host::parse_launch_options(4, const_cast<char**>(argv));
  EXPECT_TRUE(o.automation);
  EXPECT_EQ(o.data_dir, "/tmp/x");
}

}  // namespace
