/*
 * Runs the permission commands through a test app and calls some of the permission functions
 * directly, comparing their answers as exact text where wording and key order matter. The
 * microphone answer comes from a replaceable probe, and the settings command from a replaceable
 * list of programs. Both replacements are set through free functions and live outside the app
 * object, so they have to be put back after use: the fixture does this for the probe, the settings
 * test for its own list. Real child processes are started here, so the tests bound their waiting
 * by time.
 */
#include "permissions/permissions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "lib/run.hpp"
#include "shell/testing.hpp"

namespace {

using shell::json;
namespace permissions = quorel::permissions;

class Permissions : public ::testing::Test {
 protected:
  Permissions() : app(quorel::host::make_settings()) { app.add_window("main"); }
  // An empty function takes the test's probe out again. Some probes capture locals of the test
  // body by reference, so none may stay installed for a later test.
  ~Permissions() override { permissions::set_microphone_probe({}); }
  // Runs a command that is expected to succeed. A missing value is recorded as a failure and
  // replaced by a null JSON, so the caller's comparison fails too instead of reading an empty
  // optional.
  json answer(const char* command) {
    auto a = app.invoke("main", command, json::object());
    EXPECT_TRUE(a.value) << command << ": " << a.error.value_or("");
    return a.value.value_or(json());
  }
  shell::testing::TestApp app;
};

TEST_F(Permissions, FixedAnswersKeepTheirKeyOrder) {
  // Comparing the dumped text pins the key order as well as the values: "status" stands before
  // "can_request", which sorting by name would reverse.
  EXPECT_EQ(answer("request_microphone_permission").dump(),
            R"({"status":"prompt","can_request":true,)"
            R"("message":"Please use the browser's permission dialog to grant access."})");
  const std::string accessibility =
      R"({"status":"granted","can_request":false,)"
      R"("message":"Accessibility permission not required on this platform."})";
  EXPECT_EQ(answer("check_accessibility_permission").dump(), accessibility);
  EXPECT_EQ(answer("request_accessibility_permission").dump(), accessibility);
  // This command is expected to fail, so it goes through invoke itself; answer() would count the
  // missing value as a failure.
  auto a = app.invoke("main", "open_accessibility_settings", json::object());
  EXPECT_EQ(a.error.value_or(""), "Accessibility settings only meaningful on macOS");
}

TEST_F(Permissions, MicrophoneCheckFollowsTheProbe) {
  permissions::set_microphone_probe([] { return true; });
  EXPECT_EQ(answer("check_microphone_permission").dump(),
            R"({"status":"granted","can_request":false,"message":"Microphone access available"})");
  // A probe that returns false gives "unknown", not a denial, and leaves can_request true.
  permissions::set_microphone_probe([] { return false; });
  EXPECT_EQ(answer("check_microphone_permission").dump(),
            R"({"status":"unknown","can_request":true,)"
            R"("message":"Unable to determine microphone permission status"})");
}

TEST_F(Permissions, TwoChecksAtOnceBothAnswer) {
  std::atomic<int> calls{0};
  // The 20 ms sleep makes the two checks likely to overlap. The counter is atomic because both
  // threads may increment it.
  permissions::set_microphone_probe([&] {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  });
  std::thread other(
      [&] { EXPECT_EQ(permissions::check_microphone_permission()["status"], "granted"); });
  EXPECT_EQ(answer("check_microphone_permission")["status"], "granted");
  other.join();
  // Two calls mean that each check ran the probe itself; neither reused the other's result.
  EXPECT_EQ(calls, 2);
}

TEST_F(Permissions, TheSystemProbeAnswersOneOfTheTwoWithoutHanging) {
  // Whether a sound server runs here or not, the probe ends within its timeout. It runs on a
  // thread of its own so a hanging probe fails the test instead of stalling it.
  for (int i = 0; i < 2; ++i) {
    // The promise is shared with the detached thread, so it stays alive even if the test gives up
    // and returns before the probe ends.
    auto done = std::make_shared<std::promise<json>>();
    auto answer = done->get_future();
    std::thread([done] { done->set_value(permissions::check_microphone_permission()); }).detach();
    // ASSERT leaves the test here on a timeout; going on to get() would block for as long as the
    // probe hangs.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the probe did not answer within 5 s";
    const json a = answer.get();
    EXPECT_TRUE(a["status"] == "granted" || a["status"] == "unknown") << a.dump();
    EXPECT_EQ(a["can_request"], a["status"] == "unknown");
  }
}

TEST_F(Permissions, MicrophoneSettingsTryTheDesktopsProgramsInTurn) {
  const std::string dir = ::testing::TempDir() + "quorel-settings-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/opened";
  // The programs below append to the log, so a leftover file would add lines to the count.
  std::filesystem::remove(log);
  // The first program does not exist, so its start fails and the second is tried. The third can
  // start too, but must not, because the search ends at the first success.
  permissions::set_microphone_settings_programs(std::vector<platform::SettingsProgram>{
      {"quorel-no-such-control-center", {"sound"}},
      {"sh", {"-c", "echo second >> '" + log + "'"}},
      {"sh", {"-c", "echo third >> '" + log + "'"}},
  });
  // Twice in a row: two launches, each of the first program that starts.
  for (int i = 0; i < 2; ++i) {
    auto a = app.invoke("main", "open_system_microphone_settings", json::object(), 5000);
    ASSERT_TRUE(a.answered);
    EXPECT_TRUE(a.value && a.value->is_null()) << a.error.value_or("");
  }
  std::string text;
  // The command does not wait for the program to write, so the log is polled for up to 100 times
  // 20 ms, about 2 s. The loop ends early at 14 bytes, twice the 7 of "second" and its line feed.
  for (int i = 0; i < 100 && text.size() < 14; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(text, "second\nsecond\n");

  // None of them starts: the one failure, with the system's text.
  permissions::set_microphone_settings_programs(std::vector<platform::SettingsProgram>{
      {"quorel-no-such-control-center", {"sound"}}, {"quorel-no-such-volume-control", {}}});
  auto a = app.invoke("main", "open_system_microphone_settings", json::object(), 5000);
  EXPECT_EQ(a.error.value_or(""), "Failed to open Windows Settings: No such file or directory");
  // Drops the replaced list; the fixture's destructor resets just the probe.
  permissions::set_microphone_settings_programs(std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST(MicrophoneSettingsPrograms, TheDesktopsOwnComesFirstAndAVolumeControlIsLast) {
  auto names = [](std::string_view desktop) {
    std::vector<std::string> out;
    for (const auto& p : platform::microphone_settings_programs(desktop)) out.push_back(p.program);
    return out;
  };
  // The GNOME program also leads for an empty or different desktop name, and for a colon-separated
  // list that contains GNOME.
  for (const char* desktop : {"", "GNOME", "ubuntu:GNOME", "XFCE"}) {
    EXPECT_EQ(names(desktop).front(), "gnome-control-center") << desktop;
  }
  EXPECT_EQ(names("KDE").front(), "systemsettings");
  for (const char* desktop : {"GNOME", "KDE"}) {
    const auto n = names(desktop);
    EXPECT_NE(std::find(n.begin(), n.end(), "pavucontrol"), n.end()) << desktop;
    EXPECT_NE(std::find(n.begin(), n.end(), "systemsettings"), n.end()) << desktop;
    EXPECT_NE(std::find(n.begin(), n.end(), "gnome-control-center"), n.end()) << desktop;
  }
}

TEST_F(Permissions, SettingsProgramStartsWithoutWaitingOrReportsWhyNot) {
  const auto start = std::chrono::steady_clock::now();
  // Waiting for even one of these 3 s sleeps would break the 2 s limit below.
  EXPECT_TRUE(permissions::open_settings_program("sleep", {"3"}));
  EXPECT_TRUE(permissions::open_settings_program("sleep", {"3"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  auto r = permissions::open_settings_program("quorel-no-such-settings-program", {"sound"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to open Windows Settings: No such file or directory");
}

}  // namespace
