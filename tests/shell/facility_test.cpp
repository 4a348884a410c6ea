// The facility commands every backend answers from the shell interface, through the program's
// own grant table, against the in-process shell: getters of the calling window and the desktop,
// web views, application information and paths.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quorel/context/capability.hpp"
#include "shell/testing.hpp"

namespace {

using shell::json;
using shell::testing::Answer;
using shell::testing::TestApp;

// Each test gets a fresh fixture, so changes to the monitors, windows or failures below do not
// reach the next test.
class Facility : public ::testing::Test {
 protected:
  void SetUp() override {
    app.context.product_name = "Quorel";
    app.context.version = "0.1.0";
    app.context.identifier = "com.tessaly.quorel";
    app.context.scheme = "quorel";
    auto authority = quorel::context::resolve_capability("https://api.quorel.example/agentic");
    // A fatal failure in SetUp keeps the test body from running, and value() below needs a
    // resolved capability.
    ASSERT_TRUE(authority);
    app.context.authority = quorel::context::command_authority(authority.value());
    // The monitors stand side by side with their tops level: Left covers x from 0 up to 1920,
    // Right from 1920 up to 4480. Right is also taller, which leaves an area below Left that
    // belongs to neither.
    app.monitors = {{"Left", {0, 0}, {1920, 1080}, 1.25}, {"Right", {1920, 0}, {2560, 1440}, 2.0}};
    // An index into the list above; -1 stands for no primary monitor.
    app.primary = 0;
    app.cursor = {2000, 40};
    // The two windows differ in nearly every property, so a getter that read the wrong window
    // would show up. Main lies on Left and floater, at x 2100, on Right.
    auto main = app.add_window("main");
    main->config.title = "Quorel";
    main->position = {10, 20};
    main->size = {1280, 800};
    main->visible = true;
    main->focused = true;
    main->maximized = true;
    auto floater = app.add_window("floater");
    floater->config.title = "Floater";
    floater->position = {2100, 300};
    floater->size = {413, 160};
    floater->scale = 2.0;
    floater->visible = true;
    floater->decorations = false;
    floater->resizable = false;
    floater->always_on_top = true;
    floater->dark = true;
  }
  // Runs a command that must succeed. A failure is recorded with the error text but does not stop
  // the test, and the placeholder returned lets the caller's comparison fail as well, so the
  // remaining rows of a table still run.
  json value(const std::string& window, const std::string& cmd, json args = json::object()) {
    Answer a = app.facility(window, cmd, std::move(args));
    EXPECT_TRUE(a.value) << window << " " << cmd << ": " << a.error.value_or("");
    return a.value.value_or(json("<error>"));
  }
  // The counterpart of value() for commands that must fail: an unexpected answer is printed, and
  // an empty text is returned when there is no error.
  std::string error(const std::string& window, const std::string& cmd, json args = json::object()) {
    Answer a = app.facility(window, cmd, std::move(args));
    EXPECT_TRUE(a.error) << window << " " << cmd << ": " << (a.value ? a.value->dump() : "");
    return a.error.value_or("");
  }
  TestApp app;
};

// The monitors from SetUp in the form the page receives. Change them together with SetUp, since
// the window, desktop and point tests compare against them.
const json LEFT = {{"name", "Left"},
                   {"position", {{"x", 0}, {"y", 0}}},
                   {"size", {{"width", 1920}, {"height", 1080}}},
                   {"scaleFactor", 1.25}};
const json RIGHT = {{"name", "Right"},
                    {"position", {{"x", 1920}, {"y", 0}}},
                    {"size", {{"width", 2560}, {"height", 1440}}},
                    {"scaleFactor", 2.0}};

TEST_F(Facility, WindowGettersReadTheCallingWindow) {
  struct Case {
    const char* window;
    const char* cmd;
    json expected;
  };
  // Positions and sizes come back exactly as set, not divided by the scale: floater stays 413 by
  // 160 at scale 2.0. Floater is also not maximizable although SetUp only turns off resizing,
  // while minimizing, closing and being enabled keep their defaults.
  const Case cases[] = {
      {"floater", "window.title", "Floater"},
      {"main", "window.title", "Quorel"},
      {"floater", "window.outer_position", {{"x", 2100}, {"y", 300}}},
      {"floater", "window.outer_size", {{"width", 413}, {"height", 160}}},
      {"floater", "window.inner_position", {{"x", 2100}, {"y", 300}}},
      {"main", "window.inner_size", {{"width", 1280}, {"height", 800}}},
      {"floater", "window.scale_factor", 2.0},
      {"floater", "window.is_visible", true},
      {"floater", "window.is_focused", false},
      {"main", "window.is_focused", true},
      {"main", "window.is_maximized", true},
      {"floater", "window.is_maximized", false},
      {"floater", "window.is_minimized", false},
      {"floater", "window.is_fullscreen", false},
      {"floater", "window.is_decorated", false},
      {"main", "window.is_decorated", true},
      {"floater", "window.is_resizable", false},
      {"floater", "window.is_maximizable", false},
      {"main", "window.is_maximizable", true},
      {"floater", "window.is_minimizable", true},
      {"floater", "window.is_closable", true},
      {"floater", "window.is_enabled", true},
      {"floater", "window.is_always_on_top", true},
      {"main", "window.is_always_on_top", false},
      {"floater", "window.theme", "dark"},
      {"main", "window.theme", "light"},
      {"floater", "window.current_monitor", RIGHT},
      {"main", "window.current_monitor", LEFT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value(c.window, c.cmd), c.expected) << c.window << " " << c.cmd;
}

TEST_F(Facility, DesktopGettersAndTheListsOfWindowsAndWebViews) {
  // Asked from floater, which is on Right, so the answer must come from the primary index and not
  // from the caller's position.
  EXPECT_EQ(value("floater", "window.primary_monitor"), LEFT);
  EXPECT_EQ(value("floater", "window.available_monitors"), json::array({LEFT, RIGHT}));
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(value("floater", "window.cursor_position"), (json{{"x", 2000}, {"y", 40}}));
  struct Point {
    json args;
    json expected;
  };
  // A monitor includes its left and top edges but not its right and bottom ones: x 1919 is still
  // Left and 1920 is already Right. Fractions count, so 4479.5 is inside Right, which ends at 1920
  // + 2560 = 4480. A point on no monitor gives null, not an error.
  const Point points[] = {
      {{{"x", 0}, {"y", 0}}, LEFT},
      {{{"x", 1919}, {"y", 1079}}, LEFT},
      {{{"x", 1920}, {"y", 0}}, RIGHT},
      {{{"x", 1919}, {"y", 1080}}, nullptr},  // below the shorter monitor
      {{{"x", -1}, {"y", 5}}, nullptr},
      {{{"x", 4479.5}, {"y", 1439}}, RIGHT},
  };
  for (const auto& p : points) {
    EXPECT_EQ(value("main", "window.monitor_from_point", p.args), p.expected) << p.args;
  }
  // Floater comes first although SetUp adds main first, so the order is not that of creation.
  EXPECT_EQ(value("main", "window.get_all_windows"), (json{"floater", "main"}));
  // Each window has one web view that shares its label.
  EXPECT_EQ(value("main", "webview.get_all_webviews"),
            (json{{{"label", "floater"}, {"windowLabel", "floater"}},
                  {{"label", "main"}, {"windowLabel", "main"}}}));
  // The web view's position is relative to its window, so it is 0, 0 even though floater stands at
  // 2100, 300.
  EXPECT_EQ(value("floater", "webview.webview_position"), (json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(value("floater", "webview.webview_size"), (json{{"width", 413}, {"height", 160}}));
  // Changed last, because the first check in this test relies on Left being primary. Having no
  // primary monitor is a null answer, not an error.
  app.primary = -1;
  EXPECT_EQ(value("main", "window.primary_monitor"), nullptr);
}

TEST_F(Facility, ApplicationInformation) {
  EXPECT_EQ(value("main", "app.name"), "Quorel");
  EXPECT_EQ(value("floater", "app.version"), "0.1.0");
  EXPECT_EQ(value("floater", "app.identifier"), "com.tessaly.quorel");
}

TEST_F(Facility, PathArithmetic) {
  struct Case {
    const char* cmd;
    json args;
    json expected;
  };
  // Join treats a later absolute part as a plain segment, so "/srv" and "/data" give "/srv/data",
  // whereas resolve starts over at it and drops "rel" before "/abs". Join also normalizes: "a",
  // "b/", "../c", "d.txt" becomes a/b/../c/d.txt and then a/c/d.txt. A leading ".." with nothing
  // to cancel is kept. The extension is what follows the last dot, and basename does not strip a
  // suffix that is the whole name.
  const Case cases[] = {
      {"path.join", {{"paths", {"a", "b/", "../c", "d.txt"}}}, "a/c/d.txt"},
      {"path.join", {{"paths", {"/srv", "/data", ""}}}, "/srv/data"},
      {"path.join", {{"paths", json::array()}}, "."},
      {"path.normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d"},
      {"path.normalize", {{"path", "../x/.."}}, ".."},
      {"path.resolve", {{"paths", {"/tmp", "x", "../y"}}}, "/tmp/y"},
      {"path.resolve", {{"paths", {"rel", "/abs", "z"}}}, "/abs/z"},
      {"path.dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
      {"path.dirname", {{"path", "/a/b/"}}, "/a"},
      {"path.dirname", {{"path", "file"}}, "."},
      {"path.extname", {{"path", "/a/b.tar.gz"}}, "gz"},
      {"path.basename", {{"path", "/a/b.txt"}}, "b.txt"},
      {"path.basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"path.basename", {{"path", "/a/.txt"}, {"ext", ".txt"}}, ".txt"},
      {"path.is_absolute", {{"path", "/a"}}, true},
      {"path.is_absolute", {{"path", "a/b"}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value("main", c.cmd, c.args), c.expected) << c.cmd << " " << c.args;
}

TEST_F(Facility, BaseDirectoriesFollowTheDesktopsSettings) {
  // The last argument overwrites existing values, so the environment of whoever runs the tests
  // does not affect the expected paths.
  setenv("HOME", "/home/rad", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  // With this unset, the configuration directory falls back to .config under HOME.
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
  struct Case {
    json args;
    json expected;
  };
  // The app directories add the identifier to the base: appData is /data plus com.tessaly.quorel.
  // An optional path is appended and then normalized, so "logs/../today.txt" ends up directly in
  // that directory.
  const Case cases[] = {
      {{{"directory", "home"}}, "/home/rad"},
      {{{"directory", "config"}}, "/home/rad/.config"},
      {{{"directory", "cache"}}, "/home/rad/.cache"},
      {{{"directory", "appConfig"}}, "/home/rad/.config/com.tessaly.quorel"},
      {{{"directory", "appData"}}, "/data/com.tessaly.quorel"},
      {{{"directory", "appData"}, {"path", "logs/../today.txt"}},
       "/data/com.tessaly.quorel/today.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value("main", "path.resolve_directory", c.args), c.expected) << c.args;
  }
  // An absolute path would leave the chosen directory, so it is refused rather than joined.
  EXPECT_EQ(error("main", "path.resolve_directory", {{"directory", "home"}, {"path", "/etc"}}),
            "the path must be relative");
  EXPECT_EQ(error("main", "path.resolve_directory", {{"directory", "desktop"}}),
            "unknown directory: desktop");
}

TEST_F(Facility, BadArgumentsAndFailedGettersAnswerErrors) {
  struct Case {
    const char* cmd;
    json args;
    const char* error;
  };
  // The root and an empty path have no parent, and a name ending in a dot counts as having no
  // extension. One element of the wrong type refuses the whole list, and a point needs both
  // coordinates as numbers: a missing y and a text "1" give the same error.
  const Case cases[] = {
      {"path.dirname", {{"path", "/"}}, "path does not have a parent"},
      {"path.dirname", {{"path", ""}}, "path does not have a parent"},
      {"path.extname", {{"path", "/a/README"}}, "path does not have an extension"},
      {"path.extname", {{"path", "/a/b."}}, "path does not have an extension"},
      {"path.basename", {{"path", "/"}}, "path does not have a name"},
      {"path.join", {{"paths", {"a", 1}}}, "invalid paths"},
      {"path.normalize", {{"path", 7}}, "invalid path"},
      {"path.resolve_directory", json::object(), "invalid directory"},
      {"window.monitor_from_point", {{"x", 1}}, "invalid point"},
      {"window.monitor_from_point", {{"x", "1"}, {"y", 2}}, "invalid point"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error("main", c.cmd, c.args), c.error) << c.cmd << " " << c.args;
  // This one entry makes all the getters below fail, and its text reaches the page unchanged.
  app.window("floater")->failures["state"] = "window destroyed";
  for (const char* cmd : {"window.title", "window.is_visible", "window.inner_size",
                          "webview.webview_size", "window.theme"}) {
    EXPECT_EQ(error("floater", cmd), "window destroyed") << cmd;
  }
  // The outer size has an entry of its own: "gone" is reported although the state failure is still
  // set.
  app.window("floater")->failures["outer_size"] = "gone";
  EXPECT_EQ(error("floater", "window.outer_size"), "gone");
  // A failure set for the primary monitor also fails the list of all monitors.
  app.primary_failure = "no display";
  EXPECT_EQ(error("floater", "window.available_monitors"), "no display");
}

// SetUp adds no window called probe, yet the answer is the refusal with the permissions that would
// allow the command, not an error about a missing window.
TEST_F(Facility, TheGrantTableDecidesFirst) {
  // Refused before the shell looks at it, though the shell could answer it.
  EXPECT_EQ(error("probe", "window.title"),
            "window.title not allowed. Permissions associated with this command: "
            "window:allow-title, window:default");
  // Floater exists and may read its title, but closing is a separate permission that it lacks.
  EXPECT_EQ(error("floater", "window.close"),
            "window.close not allowed. Permissions associated with this command: "
            "window:allow-close");
  // Granted, with nothing here to act on.
  EXPECT_EQ(error("main", "menu.new"), "menu.new is not supported by this host");
}

}  // namespace
