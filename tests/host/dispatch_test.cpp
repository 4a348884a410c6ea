// The command table as a page reaches it: exact names, the argument reader's texts, answers.
#include <gtest/gtest.h>

#include <thread>

#include "lib/run.hpp"
#include "permissions/permissions.hpp"
#include "shell/testing.hpp"

namespace {

using shell::json;
using shell::testing::TestApp;

// Gives each test a fresh app with a "main" window, so requests, created windows and emitted
// events start out empty. The microphone overrides are set outside the app object and need their
// own cleanup.
class Dispatch : public ::testing::Test {
 protected:
  TestApp app{quorel::host::make_settings()};
  void SetUp() override {
    app.add_window("main");
    // The table test calls every command: the desktop's real settings must stay shut.
    quorel::permissions::set_microphone_settings_programs(
        std::vector<platform::SettingsProgram>{{"true", {}}});
  }
  // Both overrides would carry over into later tests. The probe set by the worker thread test also
  // captures a local by reference, which is gone once that test returns.
  void TearDown() override {
    quorel::permissions::set_microphone_settings_programs(std::nullopt);
    quorel::permissions::set_microphone_probe({});
  }
};

// Proves that names are known, not that the commands succeed: an empty argument object makes
// several of them fail, and any error text other than "not found" passes.
TEST_F(Dispatch, EveryCommandOfTheTableIsTakenByItsExactName) {
  const char* names[] = {"greet",
                         "restart_app",
                         "hide_floater",
                         "toggle_floater",
                         "log_to_terminal",
                         "stream_sse_request",
                         "cancel_sse_request",
                         "open_floater_window",
                         "update_ptt_shortcut",
                         "get_default_shortcut",
                         "update_global_shortcut",
                         "set_floater_report_mode",
                         "set_window_always_on_top",
                         "resize_floater_to_content",
                         "check_microphone_permission",
                         "request_microphone_permission",
                         "open_system_microphone_settings",
                         "check_accessibility_permission",
                         "request_accessibility_permission",
                         "open_accessibility_settings",
                         "open_main_window_with_report"};
  for (const char* name : names) {
    // An argument object missing every key: taken commands answer with their own texts.
    auto a = app.invoke("main", name, json::object(), 200);
    // A call without an answer passes too, which restart_app needs since it never replies; the 200
    // ms limit keeps that wait short.
    if (a.error) {
      EXPECT_NE(*a.error, std::string("Command ") + name + " not found") << name;
    }
  }
  // Near misses in letter case, a trailing space or line feed, a hyphen and the empty name. The
  // arguments would suit greet, so the name alone causes the refusal, and the error repeats it
  // untrimmed.
  for (const char* name : {"Greet", "GREET", "greet ", "hide-floater", "", "greet\n"}) {
    auto a = app.invoke("main", name, json{{"name", "x"}});
    ASSERT_TRUE(a.error) << name;
    EXPECT_EQ(*a.error, std::string("Command ") + name + " not found");
  }
}

// Pins the exact error texts a page gets for missing, mistyped and out-of-range arguments.
TEST_F(Dispatch, ArgumentReaderTexts) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // The integer cases sit one step outside the i32 range: 2147483648 is 2^31 and -2147483649 is
  // -2^31 - 1. Both are an "invalid value", while 1.5 is an "invalid type". With several bad
  // arguments the command's own order decides: a missing reportId is reported before the wrong
  // openValidation. A null or absent authToken is accepted, so reading goes on and the error names
  // onEvent.
  const Case cases[] = {
      {"greet", json::object(), "command greet missing required key name"},
      {"greet", json{{"name", 5}},
       "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
      {"greet", json{{"name", nullptr}},
       "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {"open_main_window_with_report", json{{"reportId", 2147483648LL}, {"openValidation", true}},
       "invalid args `reportId` for command `open_main_window_with_report`: invalid value: "
       "integer `2147483648`, expected i32"},
      {"open_main_window_with_report", json{{"reportId", 1.5}, {"openValidation", true}},
       "invalid args `reportId` for command `open_main_window_with_report`: invalid type: "
       "floating point `1.5`, expected i32"},
      {"open_main_window_with_report", json{{"reportId", -2147483649LL}, {"openValidation", true}},
       "invalid args `reportId` for command `open_main_window_with_report`: invalid value: "
       "integer `-2147483649`, expected i32"},
      // The first failing argument decides.
      {"open_main_window_with_report", json{{"reportId", "7"}},
       "invalid args `reportId` for command `open_main_window_with_report`: invalid type: "
       "string \"7\", expected i32"},
      {"open_main_window_with_report", json{{"openValidation", "yes"}},
       "command open_main_window_with_report missing required key reportId"},
      {"open_floater_window", json{{"expand", "true"}},
       "invalid args `expand` for command `open_floater_window`: invalid type: string \"true\", "
       "expected a boolean"},
      {"toggle_floater", json{{"expanded", 1}},
       "invalid args `expanded` for command `toggle_floater`: invalid type: integer `1`, expected "
       "a boolean"},
      {"update_ptt_shortcut", json{{"modifiers", json::array({"SHIFT", 3})}, {"code", "KeyZ"}},
       "invalid args `modifiers` for command `update_ptt_shortcut`: invalid type: integer `3`, "
       "expected a string"},
      {"update_global_shortcut", json{{"modifiers", "SHIFT"}, {"code", "KeyX"}},
       "invalid args `modifiers` for command `update_global_shortcut`: invalid type: string "
       "\"SHIFT\", expected a sequence"},
      {"resize_floater_to_content", json{{"height", "300"}},
       "invalid args `height` for command `resize_floater_to_content`: invalid type: string "
       "\"300\", expected f64"},
      {"stream_sse_request", json{{"url", "http://x/"}, {"body", "{}"}, {"authToken", 3}},
       "invalid args `authToken` for command `stream_sse_request`: invalid type: integer `3`, "
       "expected a string"},
      {"stream_sse_request",
       json{{"url", "http://x/"}, {"body", "{}"}, {"authToken", nullptr}, {"onEvent", "7"}},
       "invalid args `onEvent` for command `stream_sse_request`: invalid value: string \"7\", "
       "expected a channel reference"},
      {"stream_sse_request", json{{"url", "http://x/"}, {"body", "{}"}},
       "command stream_sse_request missing required key onEvent"},
  };
  // One app serves the whole table, so the three checks after the loop cover every refused call
  // together.
  for (const auto& c : cases) {
    auto a = app.invoke("main", c.command, c.args);
    ASSERT_TRUE(a.error) << c.command << " " << c.args.dump();
    EXPECT_EQ(*a.error, c.error);
  }
  // Refused calls touched nothing.
  EXPECT_TRUE(app.requests().empty());
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(app.created().empty());
}

TEST_F(Dispatch, ExtraKeysAreIgnoredAndSmallCommandsAnswer) {
  auto a = app.invoke("main", "get_default_shortcut", json{{"extra", 1}, {"more", "x"}});
  ASSERT_TRUE(a.value);
  // The answer is a pair, the list of modifiers and then the key code, compared as compact JSON
  // text.
  EXPECT_EQ(a.value->dump(), R"([["SHIFT"],"KeyX"])");

  a = app.invoke("main", "greet", json{{"name", "Ann"}, {"other", true}});
  ASSERT_TRUE(a.value);
  ASSERT_TRUE(a.value->is_string());
  // Looks for the given name alone, which leaves the greeting's wording free to change.
  EXPECT_NE(a.value->get<std::string>().find("Ann"), std::string::npos);
}

TEST_F(Dispatch, LogToTerminalWritesTheMessageUnchangedWithOneLineFeed) {
  // The line feed is added whatever the message holds: the empty one prints just "\n", and
  // "two\nlines" keeps its inner break and gains one at the end.
  for (std::string message : {"[DICT:start] +12ms  begin", "", "two\nlines"}) {
    ::testing::internal::CaptureStdout();
    auto a = app.invoke("main", "log_to_terminal", json{{"message", message}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), message + "\n");
    ASSERT_TRUE(a.value);
    EXPECT_TRUE(a.value->is_null());
  }
}

// Three stages on one app: no floater, a visible floater, and a floater whose hide fails.
TEST_F(Dispatch, HideFloater) {
  auto a = app.invoke("main", "hide_floater", json::object());
  ASSERT_TRUE(a.value);
  EXPECT_TRUE(a.value->is_null());
  // A missing floater counts as success, and hiding must not create one.
  EXPECT_TRUE(app.created().empty());
  EXPECT_TRUE(app.requests().empty());

  auto floater = app.add_window("floater");
  floater->visible = true;
  a = app.invoke("main", "hide_floater", json::object());
  ASSERT_TRUE(a.value);
  // The list covers the whole test, so this single entry also shows that the first call requested
  // nothing.
  EXPECT_EQ(app.requests(), std::vector<std::string>{"floater.hide()"});
  EXPECT_FALSE(floater->visible);

  // The window's own failure text has to reach the page unchanged.
  floater->failures["hide"] = "the window is gone";
  a = app.invoke("main", "hide_floater", json::object());
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "the window is gone");
}

TEST_F(Dispatch, OpenMainWindowWithReportFocusesRestoresThenEmits) {
  auto main = app.window("main");
  main->minimized = true;
  app.add_window("floater");
  // Called from the floater, yet the requests must go to "main": the target does not depend on the
  // calling window. The id is the largest i32, the last value the reader accepts.
  auto a = app.invoke("floater", "open_main_window_with_report",
                      json{{"reportId", 2147483647}, {"openValidation", true}});
  ASSERT_TRUE(a.value);
  EXPECT_TRUE(a.value->is_null());
  // The order counts here: focus is requested first, then the restore.
  EXPECT_EQ(app.requests(), (std::vector<std::string>{"main.set_focus()", "main.unminimize()"}));
  EXPECT_FALSE(main->minimized);
  ASSERT_EQ(app.emitted().size(), 1u);
  EXPECT_EQ(app.emitted()[0].first, "open-report-with-validation");
  // The arguments arrive in camel case and leave as snake case, with report_id first; listeners on
  // the page read these names.
  EXPECT_EQ(app.emitted()[0].second.dump(), R"({"report_id":2147483647,"open_validation":true})");
}

TEST_F(Dispatch, OpenMainWindowWithReportFailures) {
  // The restore is the second window request, so its failure comes after the focus and must still
  // stop the event from being sent.
  app.window("main")->failures["unminimize"] = "cannot restore";
  auto a = app.invoke("main", "open_main_window_with_report",
                      json{{"reportId", -5}, {"openValidation", false}});
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "cannot restore");
  EXPECT_TRUE(app.emitted().empty());

  // Without "main" any other window is chosen; without windows the call is refused.
  TestApp other(quorel::host::make_settings());
  other.add_window("floater");
  a = other.invoke("floater", "open_main_window_with_report",
                   json{{"reportId", 0}, {"openValidation", false}});
  ASSERT_TRUE(a.value);
  EXPECT_EQ(other.requests(),
            (std::vector<std::string>{"floater.set_focus()", "floater.unminimize()"}));
  EXPECT_EQ(other.emitted().at(0).second.dump(), R"({"report_id":0,"open_validation":false})");

  // Leaves this app without windows, the one case here that answers "Main window not found".
  ASSERT_TRUE(other.window("floater")->close());
  a = other.invoke("floater", "open_main_window_with_report",
                   json{{"reportId", 1}, {"openValidation", true}});
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "Main window not found");

  app.emit_failure = "no event loop";
  // Back to the first app. The unminimize failure must be cleared, or the call would stop there
  // and never reach the failing emit.
  app.window("main")->failures.clear();
  a = app.invoke("main", "open_main_window_with_report",
                 json{{"reportId", 3}, {"openValidation", true}});
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "no event loop");
}

// The missing answer is the expected result, so the test always waits out its 100 ms before
// checking that a restart was requested.
TEST_F(Dispatch, RestartAppRestartsAndNeverAnswers) {
  auto a = app.invoke("main", "restart_app", json::object(), 100);
  EXPECT_FALSE(a.answered);
  EXPECT_TRUE(app.restarted());
}

// Shows that a slow permission check cannot block the thread that invoked it.
TEST_F(Dispatch, TaskCommandsAnswerFromAWorkerThread) {
  // The microphone check is a task: its probe runs on a worker, not on the calling thread.
  std::atomic<bool> probed_here{true};
  // The caller's id is taken here, on the test thread, when the lambda is made; the id inside the
  // body is read wherever the probe runs.
  quorel::permissions::set_microphone_probe([&, caller = std::this_thread::get_id()] {
    probed_here = std::this_thread::get_id() == caller;
    return true;
  });
  auto a = app.invoke("main", "check_microphone_permission", json::object(), 5000);
  ASSERT_TRUE(a.answered) << "no answer within 5 s";
  ASSERT_TRUE(a.value) << a.error.value_or("");
  EXPECT_FALSE(probed_here) << "the probe ran on the calling thread";
  std::vector<std::string> keys;
  for (auto it = a.value->begin(); it != a.value->end(); ++it) keys.push_back(it.key());
  // Compares the order of the keys as well as their names, so both are fixed parts of the answer.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "can_request", "message"}));
}

}  // namespace
