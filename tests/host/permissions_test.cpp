#include "permissions/permissions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lib/run.hpp"
#include "shell/testing.hpp"

namespace {

using shell::json;
namespace permissions = quorel::permissions;

class Permissions : public ::testing::Test {
 protected:
  Permissions() : app(quorel::host::make_settings()) { app.add_window("main"); }
  ~Permissions() override { permissions::set_microphone_probe({}); }
  json answer(const char* command) {
    auto a = app.invoke("main", command, json::object());
    EXPECT_TRUE(a.value) << command << ": " << a.error.value_or("");
    return a.value.value_or(json());
  }
  shell::testing::TestApp app;
};

TEST_F(Permissions, FixedAnswersKeepTheirKeyOrder) {
  EXPECT_EQ(answer("request_microphone_permission").dump(),
            R"({"status":"prompt","can_request":true,)"
            R"("message":"Please use the browser's permission dialog to grant access."})");
  const std::string accessibility =
      R"({"status":"granted","can_request":false,)"
      R"("message":"Accessibility permission not required on this platform."})";
  EXPECT_EQ(answer("check_accessibility_permission").dump(), accessibility);
  EXPECT_EQ(answer("request_accessibility_permission").dump(), accessibility);
  auto a = app.invoke("main", "open_accessibility_settings", json::object());
  EXPECT_EQ(a.error.value_or(""), "Accessibility settings only meaningful on macOS");
}

TEST_F(Permissions, MicrophoneCheckFollowsTheProbe) {
  permissions::set_microphone_probe([] { return true; });
  EXPECT_EQ(answer("check_microphone_permission").dump(),
            R"({"status":"granted","can_request":false,"message":"Microphone access available"})");
  permissions::set_microphone_probe([] { return false; });
  EXPECT_EQ(answer("check_microphone_permission").dump(),
            R"({"status":"unknown","can_request":true,)"
            R"("message":"Unable to determine microphone permission status"})");
}

TEST_F(Permissions, TwoChecksAtOnceBothAnswer) {
  std::atomic<int> calls{0};
  permissions::set_microphone_probe([&] {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  });
  std::thread other(
      [&] { EXPECT_EQ(permissions::check_microphone_permission()["status"], "granted"); });
  EXPECT_EQ(answer("check_microphone_permission")["status"], "granted");
  other.join();
  EXPECT_EQ(calls, 2);
}

TEST_F(Permissions, TheSystemProbeAnswersOneOfTheTwoWithoutHanging) {
  // Whether a sound server runs here or not, the probe ends within its timeout.
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const json a = permissions::check_microphone_permission();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(a["status"] == "granted" || a["status"] == "unknown") << a.dump();
    EXPECT_EQ(a["can_request"], a["status"] == "unknown");
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

TEST_F(Permissions, SettingsProgramStartsWithoutWaitingOrReportsWhyNot) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(permissions::open_settings_program("sleep", {"3"}));
  EXPECT_TRUE(permissions::open_settings_program("sleep", {"3"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  auto r = permissions::open_settings_program("quorel-no-such-settings-program", {"sound"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to open Windows Settings: No such file or directory");
}

}  // namespace
