/*
 * Checks how the floater window is created, placed, resized and toggled by comparing the exact,
 * ordered list of window requests, emitted events and error texts. The geometry tests call the
 * pure arithmetic directly; the rest go through a fake application, either by invoking a command
 * by name or by calling a shortcut rule. The fake applies successful requests to its windows, so a
 * later call in the same test starts from the geometry the earlier one left. A request that is set
 * to fail is missing from the list, which is how the tests tell a rule that stops at an error from
 * one that carries on. Positions and sizes are in physical pixels, while the base sizes 330x128
 * and 560x420 are logical and multiplied by a scale.
 */
#include "lib/floater.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/floater_geometry.hpp"
#include "lib/run.hpp"
#include "shell/testing.hpp"

namespace {

using shell::json;
using shell::testing::TestApp;
using shell::testing::TestWindow;
using Requests = std::vector<std::string>;
namespace geometry = quorel::host::geometry;

// One input feeds both roundings because they differ below zero and at the top: -0.5 is position
// -1 but size 0, and 4294967295.4 still fits a size while a position stops at the int32 maximum.
// The input 2.5 giving 3 rules out rounding halves to even.
TEST(FloaterGeometry, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    int32_t position;
    uint32_t size;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {412.5, 413, 413},
      {2.5, 3, 3},
      {-0.5, -1, 0},
      {-2.5, -3, 0},
      {610.49, 610, 610},
      {nan, 0, 0},
      {1e20, std::numeric_limits<int32_t>::max(), std::numeric_limits<uint32_t>::max()},
      {-1e20, std::numeric_limits<int32_t>::min(), 0},
      {4294967295.4, std::numeric_limits<int32_t>::max(), 4294967295u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(geometry::round_position(c.in), c.position) << c.in;
    EXPECT_EQ(geometry::round_size(c.in), c.size) << c.in;
  }
}

// The value is raised to the lower bound and then cut to the upper one: -5 becomes 0, then -100.
// std::clamp cannot replace this, since its behaviour is undefined when the bounds are crossed.
TEST(FloaterGeometry, ClampAppliesTheLowerBoundFirst) {
  EXPECT_EQ(geometry::clamp(5, 0, 10), 5);
  EXPECT_EQ(geometry::clamp(-5, 0, 10), 0);
  EXPECT_EQ(geometry::clamp(50, 0, 10), 10);
  // A window wider than the monitor: the upper bound wins, the right edges meet.
  EXPECT_EQ(geometry::clamp(-5, 0, -100), -100);
}

TEST(FloaterGeometry, ThresholdsAreLogicalWidthsScaledByTheWindow) {
  struct Case {
    // No value stands for a scale that could not be read. The widths are then the fixed 662, 670
    // and 660 instead of 332, 340 and 660 times the scale; at 1.25 those products are 415, 425 and
    // 825.
    std::optional<double> scale;
    double already_expanded, toggle_expanded, report_mode;
  };
  const Case cases[] = {
      {1.0, 332, 340, 660},  {1.25, 415, 425, 825},  {1.5, 498, 510, 990},
      {2.0, 664, 680, 1320}, {3.0, 996, 1020, 1980}, {std::nullopt, 662, 670, 660},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(geometry::already_expanded_width(c.scale), c.already_expanded);
    EXPECT_DOUBLE_EQ(geometry::toggle_expanded_width(c.scale), c.toggle_expanded);
    EXPECT_DOUBLE_EQ(geometry::report_mode_width(c.scale), c.report_mode);
  }
}

// The fixture starts with only a main window, so a test that needs an existing floater must add
// one, and a test of creation must not.
class Floater : public ::testing::Test {
 protected:
  Floater() : app(quorel::host::make_settings()) { app.add_window("main"); }

  void set_primary(shell::Monitor m) { app.monitors[0] = std::move(m); }
  // Changes the monitor's scale only. A window carries its own scale, and the two are used for
  // different things: target sizes follow the monitor, width thresholds follow the window.
  void set_scale(double s) { app.monitors[0].scale_factor = s; }
  // The second monitor touches the right edge of the primary, so an x of 1920 or more lies on it.
  void add_secondary() {
    app.monitors.push_back(shell::Monitor{"second", {1920, 0}, {2560, 1440}, 1.0});
  }
  // Puts the window in place without a create request. The scale given here is the window's own
  // and must be set alongside set_scale when a test needs both to agree.
  std::shared_ptr<TestWindow> floater(int x, int y, unsigned w, unsigned h, bool visible = true,
                                      double scale = 1.0) {
    auto f = app.add_window("floater");
    f->position = {x, y};
    f->size = {w, h};
    f->visible = visible;
    f->scale = scale;
    return f;
  }
  // Returns the names of all events since the app was built, and checks on the way that none
  // carries a payload. Clearing the requests does not clear these, so they add up over a test.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app.emitted()) {
      EXPECT_TRUE(payload.is_null()) << name;
      out.push_back(name);
    }
    return out;
  }
  shell::testing::Answer call(const std::string& command, json args) {
    // Clearing first means the requests seen afterwards belong to this call alone.
    app.clear_requests();
    return app.invoke("floater", command, std::move(args));
  }

  TestApp app;
};

// --- creation and open_floater_window ---------------------------------------------------

TEST_F(Floater, FirstOpenCollapsedIsCentredSeventyAboveTheBottom) {
  auto a = app.invoke("main", "open_floater_window", json{{"expand", false}});
  ASSERT_TRUE(a.value) << a.error.value_or("");
  EXPECT_TRUE(a.value->is_null());
  // The place is worked out from the target size, before the size is set: (1920 - 330) / 2 = 795
  // and 1080 - 128 - 70 = 882. Showing and focusing come last, so the window is already placed and
  // sized when it becomes visible.
  EXPECT_EQ(app.requests(),
            (Requests{"floater.create()", "floater.set_position(795,882)",
                      "floater.set_decorations(false)", "floater.set_size(330,128)",
                      "floater.set_resizable(false)", "floater.set_skip_taskbar(true)",
                      "floater.set_always_on_top(true)", "floater.set_ignore_cursor_events(false)",
                      "floater.show()", "floater.set_focus()"}));
  ASSERT_EQ(app.created().size(), 1u);
  const shell::WindowConfig c = app.created()[0];
  EXPECT_EQ(c.label, "floater");
  EXPECT_EQ(c.url, "/floater");
  EXPECT_EQ(c.title, "Floater");
  // The configuration holds the logical size. At scale 1 it equals the requested size; the next
  // test, at 1.25, tells them apart.
  EXPECT_EQ(c.inner_size.width, 330);
  EXPECT_EQ(c.inner_size.height, 128);
  EXPECT_FALSE(c.visible);
  EXPECT_TRUE(c.transparent);
  EXPECT_FALSE(c.decorations);
  EXPECT_FALSE(c.shadow);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.focused);
  EXPECT_FALSE(c.resizable);
  EXPECT_TRUE(c.skip_taskbar);
}

TEST_F(Floater, FirstOpenExpandedIsScaled560By420) {
  set_scale(1.25);
  auto a = app.invoke("main", "open_floater_window", json{{"expand", true}});
  ASSERT_TRUE(a.value) << a.error.value_or("");
  // Scaled like the pill: (1920 - 700) / 2, 1080 - 525 - 70.
  EXPECT_EQ(app.requests(),
            (Requests{"floater.create()", "floater.set_position(610,485)",
                      "floater.set_decorations(false)", "floater.set_size(700,525)",
                      "floater.set_resizable(true)", "floater.set_skip_taskbar(false)",
                      "floater.set_always_on_top(true)", "floater.set_ignore_cursor_events(false)",
                      "floater.show()", "floater.set_focus()"}));
  const shell::WindowConfig c = app.created().at(0);
  // Still 560x420 although the request was 700x525: the configuration is not multiplied by the
  // monitor's scale.
  EXPECT_EQ(c.inner_size.width, 560);
  EXPECT_EQ(c.inner_size.height, 420);
  EXPECT_TRUE(c.resizable);
  EXPECT_FALSE(c.skip_taskbar);
}

TEST_F(Floater, CollapsedSizeIsScaledByThePrimaryMonitor) {
  // The gap of 70 below the window is not scaled on creation: 1080 - 160 - 70 = 850 at 1.25, and
  // 1080 - 192 - 70 = 818 at 1.5. At 1.5 the x of 712.5 rounds up to 713.
  struct Case {
    double scale;
    std::string position, size;
  };
  // 1.25: 412.5 rounds up to 413, x = (1920 - 412.5) / 2 = 753.75; 1.5: 495 x 192.
  for (const Case& c : {Case{1.25, "floater.set_position(754,850)", "floater.set_size(413,160)"},
                        Case{1.5, "floater.set_position(713,818)", "floater.set_size(495,192)"}}) {
    // A new app for each case, because a floater that already exists would be reused and no
    // creation would take place.
    TestApp fresh(quorel::host::make_settings());
    fresh.monitors[0].scale_factor = c.scale;
    fresh.add_window("main");
    ASSERT_TRUE(fresh.invoke("main", "open_floater_window", json::object()).value);
    const auto r = fresh.requests();
    // Stops the test before the indexing below could run past the end of a short list.
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[1], c.position) << c.scale;
    EXPECT_EQ(r[3], c.size) << c.scale;
  }
}

TEST_F(Floater, ExpandMissingNullOrFalseAreTheSameAndAStringIsRefused) {
  for (const json& args : {json::object(), json{{"expand", nullptr}}, json{{"expand", false}}}) {
    TestApp fresh(quorel::host::make_settings());
    fresh.add_window("main");
    ASSERT_TRUE(fresh.invoke("main", "open_floater_window", args).value) << args.dump();
    EXPECT_EQ(fresh.requests().at(3), "floater.set_size(330,128)") << args.dump();
  }
  // The argument is checked before anything is created, so a wrong type leaves neither a request
  // nor a window behind.
  auto a = app.invoke("main", "open_floater_window", json{{"expand", "yes"}});
  ASSERT_TRUE(a.error);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves the wording after the colon free.
  EXPECT_EQ(a.error->rfind("invalid args `expand` for command `open_floater_window`: ", 0), 0u)
      << *a.error;
  EXPECT_TRUE(app.requests().empty());
  EXPECT_TRUE(app.created().empty());
}

TEST_F(Floater, CreationFailuresEndTheRuleWithTheirText) {
  app.create_failure = "no display";
  auto a = app.invoke("main", "open_floater_window", json::object());
  EXPECT_EQ(a.error.value_or(""), "Failed to create floater window: no display");

  app.create_failure.reset();
  // An index of -1 means there is no primary monitor. The monitor is looked up only after the
  // window is created, so this failure leaves a window behind, unlike the one above. The requests
  // are not cleared in between, so the single create() also shows that the failed creation
  // recorded nothing.
  app.primary = -1;
  a = app.invoke("main", "open_floater_window", json::object());
  EXPECT_EQ(a.error.value_or(""), "Could not get primary monitor");
  // The new window stays hidden.
  EXPECT_EQ(app.requests(), Requests{"floater.create()"});
  EXPECT_FALSE(app.window("floater")->visible);
}

TEST_F(Floater, OpenOnAHiddenFloaterShowsItWithoutResizing) {
  floater(100, 100, 330, 128, /*visible=*/false);
  // The expand flag has no effect on a hidden floater: it comes back at the size it had, even
  // though expansion was asked for.
  auto a = call("open_floater_window", json{{"expand", true}});
  ASSERT_TRUE(a.value);
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_always_on_top(true)", "floater.show()", "floater.set_focus()"}));
}

TEST_F(Floater, OpenOnAVisibleFloater) {
  auto f = floater(795, 882, 330, 128);
  ASSERT_TRUE(call("open_floater_window", json{{"expand", false}}).value);
  // A visible floater that need not grow is only focused. The always-on-top request of the hidden
  // case is not repeated.
  EXPECT_EQ(app.requests(), Requests{"floater.set_focus()"});

  // Expanding keeps the centre and the bottom edge: 795 + 165 - 280, 882 + 128 - 420.
  ASSERT_TRUE(call("open_floater_window", json{{"expand", true}}).value);
  EXPECT_EQ(app.requests(), (Requests{"floater.set_focus()", "floater.set_resizable(true)",
                                      "floater.set_size(560,420)", "floater.set_position(680,590)",
                                      "floater.set_skip_taskbar(false)"}));
}

TEST_F(Floater, OpenExpandedLeavesAnAlreadyWideFloater) {
  // The comparison is strict: at 1.5 the threshold is 498, so 498 is still resized and 499 is left
  // alone. The width 660 at scale 2 is a collapsed floater and must grow, as it is below 664. A
  // width of 1920, as in report mode, is not shrunk to the panel.
  struct Case {
    double scale;
    bool scale_fails;
    unsigned width;
    bool resized;
  };
  // Threshold 332 x scale, or 662 when the scale cannot be read.
  const Case cases[] = {
      {1.5, false, 498, true}, {1.5, false, 499, false},  {1.0, false, 332, true},
      {2.0, false, 660, true}, {2.0, false, 1120, false}, {1.0, false, 333, false},
      {1.0, true, 662, true},  {1.0, true, 663, false},   {1.0, false, 1920, false}};
  for (const Case& c : cases) {
    TestApp fresh(quorel::host::make_settings());
    fresh.monitors[0].scale_factor = c.scale;
    auto f = fresh.add_window("floater");
    f->visible = true;
    f->scale = c.scale;
    f->size = {c.width, 192};
    if (c.scale_fails) f->failures["scale_factor"] = "no scale";
    ASSERT_TRUE(fresh.invoke("floater", "open_floater_window", json{{"expand", true}}).value);
    // A visible floater gets a focus request in either case, so only a second request shows that
    // it was resized.
    EXPECT_EQ(fresh.requests().size() > 1, c.resized) << c.scale << " " << c.width;
  }
}

TEST_F(Floater, OpenStopsAtTheFirstFailingRequest) {
  auto f = floater(795, 882, 330, 128);
  f->failures["set_size"] = "boom";
  auto a = call("open_floater_window", json{{"expand", true}});
  EXPECT_EQ(a.error.value_or(""), "boom");
  // The failed size request is not recorded, and the position and taskbar requests after it are
  // never tried. The earlier set_resizable(true) is not undone.
  EXPECT_EQ(app.requests(), (Requests{"floater.set_focus()", "floater.set_resizable(true)"}));

  // Assigning the map replaces the old failures, so set_size works again here.
  f->failures = {{"is_visible", "gone"}};  // a failed visibility read counts as hidden
  ASSERT_TRUE(call("open_floater_window", json{{"expand", true}}).value);
  EXPECT_EQ(app.requests().at(1), "floater.show()");

  // Visibility can be read again, so the call takes the resizing path and needs the outer size;
  // the failed read is returned as the command's error.
  f->failures = {{"outer_size", "no size"}};
  EXPECT_EQ(call("open_floater_window", json{{"expand", true}}).error.value_or(""), "no size");
}

TEST_F(Floater, ClosedFloaterIsCreatedAgain) {
  ASSERT_TRUE(app.invoke("main", "open_floater_window", json::object()).value);
  // Closing removes the window from the app, so the next open finds none and goes through creation
  // a second time.
  ASSERT_TRUE(app.window("floater")->close());
  ASSERT_TRUE(app.invoke("main", "open_floater_window", json::object()).value);
  EXPECT_EQ(app.created().size(), 2u);
}

// --- toggle_floater ------------------------------------------------------------------------

TEST_F(Floater, ToggleCommandScalesBothSizesByThePrimaryMonitor) {
  // The monitor and the window both get 1.25 here, as they would on one scaled display.
  set_scale(1.25);
  floater(754, 850, 413, 160, true, 1.25);
  ASSERT_TRUE(call("toggle_floater", json{{"expanded", true}}).value);
  // 700 x 525; x = 754 + 206.5 - 350 = 610.5 rounds away from zero.
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_resizable(true)", "floater.set_size(700,525)",
                      "floater.set_position(611,485)", "floater.set_skip_taskbar(false)",
                      "floater.set_always_on_top(true)"}));

  // This works on the geometry the expansion left. Half of the unrounded width 412.5 is used,
  // giving 754.75 and so 755: one round trip moves the floater a pixel from its first x of 754.
  ASSERT_TRUE(call("toggle_floater", json{{"expanded", false}}).value);
  // Back from (611, 485) 700 x 525: x = 611 + 350 - 206.25, y = 485 + 525 - 160.
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_decorations(false)", "floater.set_resizable(false)",
                      "floater.set_size(413,160)", "floater.set_position(755,850)",
                      "floater.set_skip_taskbar(true)", "floater.set_always_on_top(true)"}));
}

TEST_F(Floater, ToggleCommandPullsAFloaterOnASecondMonitorOntoThePrimary) {
  add_secondary();
  // Keeping the centre and bottom would give x = 2500 + 165 - 280 = 2385 and y = 1000 + 128 - 420
  // = 708, both beyond the primary's limits.
  floater(2500, 1000, 330, 128);
  ASSERT_TRUE(call("toggle_floater", json{{"expanded", true}}).value);
  // x clamps to 1920 - 560, y to 1080 - 420.
  EXPECT_EQ(app.requests().at(2), "floater.set_position(1360,660)");
}

TEST_F(Floater, ToggleCommandFailures) {
  auto f = floater(795, 882, 330, 128);
  // Unlike expand in open_floater_window, expanded is a required key.
  auto a = call("toggle_floater", json::object());
  EXPECT_EQ(a.error.value_or(""), "command toggle_floater missing required key expanded");
  EXPECT_TRUE(app.requests().empty());

  f->failures["set_size"] = "boom";
  a = call("toggle_floater", json{{"expanded", true}});
  EXPECT_EQ(a.error.value_or(""), "boom");
  EXPECT_EQ(app.requests(), Requests{"floater.set_resizable(true)"});

  f->failures.clear();
  // The monitor is looked up before the first request, so without one the window is left
  // untouched.
  app.primary = -1;
  a = call("toggle_floater", json{{"expanded", true}});
  EXPECT_EQ(a.error.value_or(""), "Could not get primary monitor");
  EXPECT_TRUE(app.requests().empty());

  app.primary = 0;
  f->failures["outer_position"] = "no position";
  EXPECT_EQ(call("toggle_floater", json{{"expanded", true}}).error.value_or(""), "no position");
}

// --- set_floater_report_mode -----------------------------------------------------------

TEST_F(Floater, ReportModeCoversTheWindowsCurrentMonitor) {
  add_secondary();
  // The floater stands on the second monitor, so it must cover that one and not the primary.
  floater(2800, 1000, 560, 420);
  ASSERT_TRUE(call("set_floater_report_mode", json{{"enabled", true}}).value);
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_resizable(true)", "floater.set_size(2560,1440)",
                      "floater.set_position(1920,0)", "floater.set_skip_taskbar(false)",
                      "floater.set_always_on_top(true)"}));
}

TEST_F(Floater, LeavingReportModeUsesTheChosenMonitorsScaleWithoutClamping) {
  // Only the monitor has scale 1.5; the window keeps 1.0, so a width of 840 proves which one is
  // read. The bottom gap is scaled here, 70 x 1.5 = 105. A clamp to the primary would have held x
  // at 1920 - 840 = 1080 or less.
  app.monitors.push_back(shell::Monitor{"second", {1920, 0}, {2560, 1440}, 1.5});
  floater(1920, 0, 2560, 1440);
  ASSERT_TRUE(call("set_floater_report_mode", json{{"enabled", false}}).value);
  // 840 x 630 at ((2560 - 840) / 2 + 1920, 1440 - 630 - 105).
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_resizable(true)", "floater.set_size(840,630)",
                      "floater.set_position(2780,705)", "floater.set_skip_taskbar(false)",
                      "floater.set_always_on_top(true)"}));
}

TEST_F(Floater, ReportModeMonitorFallbacks) {
  auto f = floater(5000, 5000, 560, 420);  // off every monitor: the primary is used
  ASSERT_TRUE(call("set_floater_report_mode", json{{"enabled", true}}).value);
  EXPECT_EQ(app.requests().at(1), "floater.set_size(1920,1080)");

  // The first call moved the window onto the primary, so it has to be put back off every monitor
  // for the fallback to be used again.
  f->position = {5000, 5000};
  app.primary = -1;
  EXPECT_EQ(call("set_floater_report_mode", json{{"enabled", true}}).error.value_or(""),
            "Could not get monitor");
  app.primary = 0;
  // A failed lookup of the primary gives the same text as a missing one; its own message is
  // dropped.
  app.primary_failure = "no primary";
  EXPECT_EQ(call("set_floater_report_mode", json{{"enabled", true}}).error.value_or(""),
            "Could not get monitor");
  EXPECT_TRUE(app.requests().empty());

  // A failure to read the current monitor is returned with its own text and does not fall back to
  // the primary.
  f->failures["current_monitor"] = "no current";
  EXPECT_EQ(call("set_floater_report_mode", json{{"enabled", true}}).error.value_or(""),
            "no current");
}

// --- resize_floater_to_content -----------------------------------------------------------

TEST_F(Floater, ContentHeightHasAFloorAndACapAndKeepsTheBottom) {
  // The height is held between 120 and 0.88 of the monitor's height, and the width is kept. The
  // top is the old bottom minus the unrounded height: 500 + 300 - 400.5 = 399.5 rounds to 400,
  // while the height itself rounds to 401. In the last case 10 + 128 - 500 = -362 is raised to 0.
  struct Case {
    int y;
    unsigned h;
    double height;
    Requests expected;
  };
  const Case cases[] = {
      {882, 128, 50, {"floater.set_size(560,120)", "floater.set_position(100,890)"}},
      // 0.88 x 1080 = 950.4; the top is 1080 - 950.4 = 129.6.
      {952, 128, 2000, {"floater.set_size(560,950)", "floater.set_position(100,130)"}},
      {500, 300, 400.5, {"floater.set_size(560,401)", "floater.set_position(100,400)"}},
      // Growing near the top: the top edge never goes above the monitor.
      {10, 128, 500, {"floater.set_size(560,500)", "floater.set_position(100,0)"}},
  };
  auto f = floater(100, 0, 560, 128);
  for (const Case& c : cases) {
    // The previous case moved and resized the window, so both are set again.
    f->position = {100, c.y};
    f->size = {560, c.h};
    ASSERT_TRUE(call("resize_floater_to_content", json{{"height", c.height}}).value);
    EXPECT_EQ(app.requests(), c.expected) << c.height;
  }
}

TEST_F(Floater, ContentCapWinsOnAMonitorAtMost136High) {
  // The floor comes first and the cap last: 50 is raised to 120 and then cut to 0.88 x 100 = 88.
  // The two limits meet at about 136, where 0.88 of the height reaches 120.
  set_primary(shell::Monitor{"tiny", {0, 0}, {800, 100}, 1.0});
  floater(0, 0, 330, 100);
  ASSERT_TRUE(call("resize_floater_to_content", json{{"height", 50}}).value);
  EXPECT_EQ(app.requests().at(0), "floater.set_size(330,88)");
}

TEST_F(Floater, ContentResizeFailures) {
  auto f = floater(0, 0, 330, 128);
  app.primary = -1;
  EXPECT_EQ(call("resize_floater_to_content", json{{"height", 200}}).error.value_or(""),
            "Could not get primary monitor");
  app.primary = 0;
  f->failures["set_size"] = "boom";
  EXPECT_EQ(call("resize_floater_to_content", json{{"height", 200}}).error.value_or(""), "boom");
  // The size is set first and its failure ends the command, so no position request follows.
  EXPECT_TRUE(app.requests().empty());
  auto a = call("resize_floater_to_content", json{{"height", "tall"}});
  EXPECT_EQ(a.error.value_or("").rfind("invalid args `height`", 0), 0u);
}

TEST_F(Floater, AlwaysOnTopIsOneRequest) {
  floater(0, 0, 330, 128);
  ASSERT_TRUE(call("set_window_always_on_top", json{{"alwaysOnTop", false}}).value);
  EXPECT_EQ(app.requests(), Requests{"floater.set_always_on_top(false)"});
}

// --- the shortcut rules ------------------------------------------------------------------

TEST_F(Floater, ShortcutRulesDoNothingWithoutAFloater) {
  // Neither rule creates a floater, and no event goes out when there is none.
  quorel::host::expand_floater(app);
  quorel::host::toggle_floater_from_shortcut(app);
  EXPECT_TRUE(app.requests().empty());
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(Floater, F9PullsAFloaterBackInsideThePrimaryMonitor) {
  add_secondary();
  struct Case {
    int x, y;
    unsigned w, h;
    std::string position;
  };
  // The centre and the bottom are kept, then clamped to x 0..1360 and y 0..660. The first case
  // gives -200 + 165 - 280 = -315, raised to 0, and 1000 + 128 - 420 = 708, cut to 660. The second
  // gives y = 300 + 128 - 420 = 8, already in range.
  const Case cases[] = {
      {-200, 1000, 330, 128, "floater.set_position(0,660)"},  // partly off the left, low
      {2500, 300, 330, 128, "floater.set_position(1360,8)"},  // on the second monitor
      {0, 0, 1920, 1080, "floater.set_position(680,660)"},    // report mode expands too
      {795, 882, 330, 128, "floater.set_position(680,590)"},
  };
  for (const Case& c : cases) {
    auto f = floater(c.x, c.y, c.w, c.h);
    app.clear_requests();
    quorel::host::expand_floater(app);
    EXPECT_EQ(app.requests(),
              (Requests{"floater.set_resizable(true)", "floater.set_size(560,420)", c.position,
                        "floater.set_skip_taskbar(false)", "floater.set_always_on_top(true)",
                        "floater.show()", "floater.set_focus()"}))
        << c.x << "," << c.y;
  }
  EXPECT_EQ(events().size(), std::size(cases));
  EXPECT_EQ(events().back(), "floater-set-expanded");
}

TEST_F(Floater, F9CarriesOnPastEveryFailure) {
  auto f = floater(795, 882, 330, 128);
  // One failed read and two failed requests: the read is replaced by zeros and the requests are
  // missing from the list, yet every later step still runs. The commands, by contrast, stop at the
  // first failure.
  f->failures = {{"outer_position", "x"}, {"set_size", "boom"}, {"show", "boom"}};
  quorel::host::expand_floater(app);
  // X, Y read as 0: clamp(0 + 165 - 280, 0, 1360), clamp(0 + 128 - 420, 0, 660).
  EXPECT_EQ(app.requests(), (Requests{"floater.set_resizable(true)", "floater.set_position(0,0)",
                                      "floater.set_skip_taskbar(false)",
                                      "floater.set_always_on_top(true)", "floater.set_focus()"}));
  app.clear_requests();
  app.primary = -1;  // no monitor: the position is left alone
  f->failures.clear();
  quorel::host::expand_floater(app);
  // The seven requests of a full expansion less set_position; the size is still set without a
  // monitor.
  EXPECT_EQ(app.requests().size(), 6u);
  EXPECT_EQ(events(), (std::vector<std::string>{"floater-set-expanded", "floater-set-expanded"}));
}

TEST_F(Floater, ToggleShortcutDecidesByVisibilityAndWidth) {
  // Visibility is tested first, so a hidden floater expands at any width. A visible one is in
  // report mode above 660 x scale, is collapsed above 340 x scale, and is expanded otherwise. Both
  // limits are strict, as the pairs 990 and 991, and 510 and 511, show.
  struct Case {
    double scale;
    bool visible;
    unsigned width;
    std::string event;
  };
  // At 1.5 the expanded threshold is 510 and report mode is above 990: 340 and 660 logical.
  const Case cases[] = {
      {1.5, true, 991, "floater-minimize-report-mode"},
      {1.5, true, 990, "floater-set-collapsed"},
      {1.5, true, 511, "floater-set-collapsed"},
      {1.5, true, 510, "floater-set-expanded"},
      {1.25, true, 426, "floater-set-collapsed"},
      {1.25, true, 425, "floater-set-expanded"},
      {2.0, true, 660, "floater-set-expanded"},  // the pill at scale 2
      {2.0, true, 1120, "floater-set-collapsed"},
      {2.0, true, 1321, "floater-minimize-report-mode"},
      {1.0, true, 1920, "floater-minimize-report-mode"},
      {1.0, false, 1920, "floater-set-expanded"},  // hidden: always expands
      {1.0, false, 560, "floater-set-expanded"},
  };
  for (const Case& c : cases) {
    TestApp fresh(quorel::host::make_settings());
    fresh.monitors[0].scale_factor = c.scale;
    auto f = fresh.add_window("floater");
    f->visible = c.visible;
    f->scale = c.scale;
    f->size = {c.width, 420};
    quorel::host::toggle_floater_from_shortcut(fresh);
    ASSERT_EQ(fresh.emitted().size(), 1u);
    EXPECT_EQ(fresh.emitted()[0].first, c.event) << c.scale << " " << c.width;
    // In report mode the rule sends just the event and leaves the window's geometry alone.
    if (c.event == "floater-minimize-report-mode") {
      EXPECT_TRUE(fresh.requests().empty());
      EXPECT_EQ(f->size.width, c.width);
    }
  }
}

// GTK reports whole scales only, so 2 and 3 are the HiDPI desktops: every press of the toggle
// chord goes from the pill to the panel and back, and report mode is left through the page.
TEST_F(Floater, ToggleShortcutReachesEveryModeAtScalesTwoAndThree) {
  for (const double s : {1.0, 2.0, 3.0}) {
    TestApp fresh(quorel::host::make_settings());
    // The monitor grows with the scale, so its logical size stays 1920x1080 and the same logical
    // results are expected at each scale.
    fresh.monitors[0] =
        shell::Monitor{"hidpi", {0, 0}, {uint32_t(1920 * s), uint32_t(1080 * s)}, s};
    ASSERT_TRUE(quorel::host::show_or_create_floater(fresh, false));
    auto f = fresh.window("floater");
    // Set by hand because the thresholds read the window's scale, while creation took its size
    // from the monitor's.
    f->scale = s;
    struct Logical {
      double width, height;
    };
    const auto logical = [&] { return Logical{f->size.width / s, f->size.height / s}; };
    EXPECT_EQ(logical().width, 330) << s;
    std::vector<std::string> sizes;
    // Four presses make two round trips, so a mode that could be entered but not left would show
    // up.
    for (int press = 0; press < 4; ++press) {
      quorel::host::toggle_floater_from_shortcut(fresh);
      sizes.push_back(std::to_string(int(logical().width)) + "x" +
                      std::to_string(int(logical().height)));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"560x420", "330x128", "560x420", "330x128"})) << s;
    std::vector<std::string> names;
    for (const auto& [name, payload] : fresh.emitted()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"floater-set-expanded", "floater-set-collapsed",
                                               "floater-set-expanded", "floater-set-collapsed"}))
        << s;
    // F9 from the pill gives the panel, and the panel is not taken for report mode.
    quorel::host::expand_floater(fresh);
    // At 560 logical the panel lies between the two limits, 340 and 660, so the next toggle would
    // collapse it.
    EXPECT_EQ(logical().width, 560) << s;
    // Report mode covers the monitor; the chord then only asks the page to leave it.
    ASSERT_TRUE(fresh.invoke("floater", "set_floater_report_mode", json{{"enabled", true}}).value);
    // F9 above has emitted an event too, so the chord is checked by the count growing by exactly
    // one.
    const size_t before = fresh.emitted().size();
    quorel::host::toggle_floater_from_shortcut(fresh);
    ASSERT_EQ(fresh.emitted().size(), before + 1);
    EXPECT_EQ(fresh.emitted().back().first, "floater-minimize-report-mode") << s;
  }
}

TEST_F(Floater, ToggleShortcutThresholdWithoutAScaleIs670) {
  // The pill at scale 2 is 660 wide and must still expand when the scale is unknown. With the
  // limit for scale 1, 340, both widths would be collapsed.
  for (unsigned width : {660u, 600u}) {
    TestApp fresh(quorel::host::make_settings());
    auto f = fresh.add_window("floater");
    f->visible = true;
    f->size = {width, 420};
    f->failures["scale_factor"] = "no scale";
    quorel::host::toggle_floater_from_shortcut(fresh);
    EXPECT_EQ(fresh.emitted().at(0).first, "floater-set-expanded") << width;
  }
}

TEST_F(Floater, ToggleShortcutCollapsesKeepingCentreAndBottom) {
  floater(680, 590, 560, 420);
  quorel::host::toggle_floater_from_shortcut(app);
  // This reverses the expansion: 680 + 280 - 165 = 795 and 590 + 420 - 128 = 882. Collapsing
  // neither shows nor focuses the window.
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_decorations(false)", "floater.set_resizable(false)",
                      "floater.set_size(330,128)", "floater.set_position(795,882)",
                      "floater.set_skip_taskbar(true)", "floater.set_always_on_top(true)"}));
  EXPECT_EQ(events(), std::vector<std::string>{"floater-set-collapsed"});
}

TEST_F(Floater, ToggleShortcutCollapseWithoutAMonitorChangesNothing) {
  floater(680, 590, 560, 420);
  app.primary_failure = "no monitors";
  quorel::host::toggle_floater_from_shortcut(app);
  // A collapse without a monitor skips every window request, even those that need no geometry, but
  // the event is still emitted. An expansion without one still changes the size.
  EXPECT_TRUE(app.requests().empty());
  EXPECT_EQ(events(), std::vector<std::string>{"floater-set-collapsed"});
}

TEST_F(Floater, ToggleShortcutExpandShowsAgainOnlyWhenHidden) {
  // The expansion shows and focuses the window itself, and the toggle then focuses once more. Only
  // when the floater was hidden does it repeat the show as well.
  const Requests tail_visible = {"floater.set_skip_taskbar(false)",
                                 "floater.set_always_on_top(true)", "floater.show()",
                                 "floater.set_focus()", "floater.set_focus()"};
  auto f = floater(795, 882, 330, 128, /*visible=*/true);
  quorel::host::toggle_floater_from_shortcut(app);
  Requests expected = {"floater.set_resizable(true)", "floater.set_size(560,420)",
                       "floater.set_position(680,590)"};
  expected.insert(expected.end(), tail_visible.begin(), tail_visible.end());
  EXPECT_EQ(app.requests(), expected);

  app.clear_requests();
  // Back to the collapsed geometry, so the second press differs from the first only in visibility.
  f->position = {795, 882};
  f->size = {330, 128};
  f->visible = false;
  quorel::host::toggle_floater_from_shortcut(app);
  // One copy is kept so that both iterators below come from the same vector.
  const auto r = app.requests();
  EXPECT_EQ(Requests(r.end() - 4, r.end()), (Requests{"floater.show()", "floater.set_focus()",
                                                      "floater.show()", "floater.set_focus()"}));
}

TEST_F(Floater, ToggleShortcutCarriesOnPastFailures) {
  auto f = floater(795, 882, 330, 128);
  // The two failed requests drop out of the list, but the position is still computed for the
  // 560x420 target: 795 + 165 - 280 = 680.
  f->failures = {{"set_size", "boom"}, {"set_resizable", "boom"}, {"is_visible", "gone"}};
  quorel::host::toggle_floater_from_shortcut(app);
  // The failed visibility read counts as hidden, so the expansion shows twice.
  EXPECT_EQ(app.requests(),
            (Requests{"floater.set_position(680,590)", "floater.set_skip_taskbar(false)",
                      "floater.set_always_on_top(true)", "floater.show()", "floater.set_focus()",
                      "floater.show()", "floater.set_focus()"}));
  EXPECT_EQ(events(), std::vector<std::string>{"floater-set-expanded"});
}

TEST_F(Floater, EmitFailuresOfTheShortcutRulesAreDropped) {
  floater(795, 882, 330, 128);
  // The event cannot be delivered, and the rules return nothing that could report it. The window
  // requests must still go out.
  app.emit_failure = "no windows";
  quorel::host::expand_floater(app);
  quorel::host::toggle_floater_from_shortcut(app);
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_FALSE(app.requests().empty());
}

}  // namespace
