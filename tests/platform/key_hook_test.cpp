// The X11 keyboard hook against a real X server: run with DISPLAY set (Xvfb) and xdotool
// installed; skipped otherwise.
#include "platform/key_hook.hpp"

#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/alt_key_hook.hpp"
#include "lib/alt_key_state.hpp"
#include "shell/testing.hpp"
#include "support/display_input_lock.hpp"
// Last: Xlib's macros (None, Bool) would break the headers above and the code below.
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace {

using testsupport::DisplayInputLock;

using platform::vk_from_keysym;

TEST(KeysymToVk, TheKeysTheHostTellsApart) {
  EXPECT_EQ(vk_from_keysym(XK_Alt_L), platform::VK_LMENU);
  EXPECT_EQ(vk_from_keysym(XK_Alt_R), platform::VK_RMENU);
  EXPECT_EQ(vk_from_keysym(XK_ISO_Level3_Shift), platform::VK_RMENU);
  EXPECT_EQ(vk_from_keysym(XK_c), platform::VK_C);
  EXPECT_EQ(vk_from_keysym(XK_C), platform::VK_C);
  EXPECT_EQ(vk_from_keysym(XK_Tab), 0x09u);
  EXPECT_EQ(vk_from_keysym(XK_F4), 0x73u);
  EXPECT_EQ(vk_from_keysym(XK_Control_L), 0xA2u);
  EXPECT_EQ(vk_from_keysym(XK_Shift_R), 0xA1u);
  EXPECT_EQ(vk_from_keysym(XK_7), 0x37u);
  // A key without its own code still counts as another key.
  EXPECT_EQ(vk_from_keysym(0x1008FF14), platform::VK_OTHER);
}

TEST(KeysymToVk, APhysicalKeyKeepsItsMeaningUnderANonLatinFirstLayout) {
  using platform::vk_from_key;
  struct Case {
    std::vector<unsigned long> groups;  // first-level symbol of each layout, in order
    const char* name;
    uint32_t vk;
  };
  const Case cases[] = {
      {{XK_c}, "AB03", platform::VK_C},
      {{XK_Cyrillic_es, XK_c}, "AB03", platform::VK_C},  // ru,us
      {{XK_Cyrillic_es}, "AB03", platform::VK_C},        // ru alone: the key's place
      {{XK_Greek_psi}, "AB03", platform::VK_C},
      {{XK_Cyrillic_a}, "AC04", 'F'},
      {{XK_Cyrillic_ze}, "AD11", platform::VK_OTHER},  // no letter of a US keyboard there
      {{XK_Cyrillic_ha}, "", platform::VK_OTHER},
      {{XK_Alt_L}, "LALT", platform::VK_LMENU},
      // A Latin first layout decides by its own letters (Dvorak's C is not at AB03).
      {{XK_j}, "AB03", 'J'},
      {{XK_c}, "AD08", platform::VK_C},
  };
  for (const auto& c : cases) EXPECT_EQ(vk_from_key(c.groups, c.name), c.vk) << c.name;
  EXPECT_EQ(platform::vk_from_key_name("AE10"), uint32_t('0'));
  EXPECT_EQ(platform::vk_from_key_name("AB08"), platform::VK_OTHER);
}

struct Recorder {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<uint32_t, uint32_t>> events;  // vk, message

  void add(uint32_t message, uint32_t vk) {
    std::lock_guard lock(mutex);
    events.emplace_back(vk, message);
    cv.notify_all();
  }
  // Waits until n events arrived (or a generous limit passed).
  std::vector<std::pair<uint32_t, uint32_t>> wait_for(size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
    return events;
  }
};

bool have_display_and_xdotool() {
  return std::getenv("DISPLAY") && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

class KeyHook : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display_and_xdotool()) GTEST_SKIP() << "needs DISPLAY and xdotool";
    lock_.emplace();
    std::mutex m;
    std::condition_variable cv;
    bool installed = false;
    thread_ = std::thread([&, this] {
      std::string error;
      auto hook = platform::install_keyboard_hook(
          [this](int code, uint32_t message, const platform::KeyRecord& key) {
            if (code == platform::HC_ACTION) recorder_.add(message, key.vk_code);
          },
          &error);
      {
        std::lock_guard lock(m);
        hook_ = hook.get();
        error_ = error;
        installed = true;
      }
      cv.notify_all();
      if (hook) hook->run_message_loop();
      loop_ended_.set_value();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return installed; });
    ASSERT_NE(hook_, nullptr) << error_;
  }
  void TearDown() override {
    if (hook_) hook_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::optional<DisplayInputLock> lock_;
  std::promise<void> loop_ended_;
  Recorder recorder_;
  platform::KeyboardHook* hook_ = nullptr;
  std::string error_;
  std::thread thread_;
};

TEST_F(KeyHook, SeesAltTapsAndAltCAsTheStateMachineNeeds) {
  ASSERT_EQ(std::system("xdotool key alt"), 0);
  ASSERT_EQ(std::system("xdotool key alt+c"), 0);
  // At least: alt down/up, then alt down, c down, c up, alt up.
  const auto events = recorder_.wait_for(6);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // duplicates, if any
  std::lock_guard lock(recorder_.mutex);
  std::atomic<bool> alt{false}, other{false};
  std::vector<quorel::host::AltKeyAction> actions;
  for (const auto& [vk, message] : recorder_.events) {
    const auto a = quorel::host::alt_key_transition(alt, other, vk, message);
    if (a != quorel::host::AltKeyAction::None) actions.push_back(a);
  }
  EXPECT_EQ(actions,
            (std::vector<quorel::host::AltKeyAction>{quorel::host::AltKeyAction::OptionTap,
                                                     quorel::host::AltKeyAction::Generate}));
  ASSERT_FALSE(recorder_.events.empty());
  EXPECT_EQ(recorder_.events.front(),
            (std::pair<uint32_t, uint32_t>{platform::VK_LMENU, platform::WM_SYSKEYDOWN}));
}

// The same keys on a keyboard whose first layout is Cyrillic: Alt+C still asks for a report.
// Needs an X server that takes a new keymap (setxkbmap).
TEST(KeyHookLayouts, AltCIsRecognisedWithACyrillicFirstLayout) {
  if (!have_display_and_xdotool() || std::system("command -v setxkbmap >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs DISPLAY, xdotool and setxkbmap";
  }
  DisplayInputLock lock;
  struct Restore {
    ~Restore() { (void)!std::system("setxkbmap -layout us >/dev/null 2>&1"); }
  } restore;
  ASSERT_EQ(std::system("setxkbmap -layout ru,us"), 0);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const KeyCode c = XKeysymToKeycode(d, XK_Cyrillic_es);
  const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  XCloseDisplay(d);
  if (!c) GTEST_SKIP() << "this X server kept its keymap (setxkbmap had no effect)";

  Recorder recorder;
  std::promise<platform::KeyboardHook*> installed;
  std::thread t([&] {
    auto hook = platform::install_keyboard_hook(
        [&](int, uint32_t message, const platform::KeyRecord& key) {
          recorder.add(message, key.vk_code);
        },
        nullptr);
    installed.set_value(hook.get());
    if (hook) hook->run_message_loop();
  });
  platform::KeyboardHook* hook = installed.get_future().get();
  ASSERT_NE(hook, nullptr);
  // The physical keys by keycode, so no tool picks a Latin key of its own for "c".
  const std::string keys = "xdotool keydown " + std::to_string(alt) + " key " + std::to_string(c) +
                           " keyup " + std::to_string(alt);
  EXPECT_EQ(std::system(keys.c_str()), 0);
  const auto events = recorder.wait_for(4);
  hook->stop();
  t.join();
  EXPECT_NE(std::find(events.begin(), events.end(),
                      std::pair<uint32_t, uint32_t>{platform::VK_C, platform::WM_KEYDOWN}),
            events.end());
}

TEST_F(KeyHook, StopEndsTheLoop) {
  auto ended = loop_ended_.get_future();
  ASSERT_EQ(ended.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the loop ended before it was asked to";
  hook_->stop();
  if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    thread_.detach();  // a loop that ignores stop() must not hang the test run as well
    hook_ = nullptr;
    FAIL() << "the hook's loop did not end within 5 s of stop()";
  }
  thread_.join();
  hook_ = nullptr;
}

// Standard error into a file while it lives, readable at any moment: gtest's capture must be
// ended to be read, and a line the hook thread wrote just then went to the terminal instead.
class StderrFile {
 public:
  StderrFile() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::fclose(file_);
  }
  std::string text() const {
    std::fflush(stderr);
    std::ifstream in("/proc/self/fd/" + std::to_string(fileno(file_)));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::FILE* file_ = std::tmpfile();
  int saved_;
};

// The hook thread as start-up starts it: detached, never stopped, emitting through the app.
TEST(AltKeyHookThread, EmitsTapsAndGenerateFromRealKeys) {
  if (!have_display_and_xdotool()) GTEST_SKIP() << "needs DISPLAY and xdotool";
  DisplayInputLock lock;
  static auto* app = new shell::testing::TestApp();
  const StderrFile captured;
  quorel::host::start_alt_key_hook(*app);
  auto wait_for = [&](size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (app->emitted().size() < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // The thread reports once the hook is in place.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (captured.text().find("installed") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(std::system("xdotool key alt"), 0);
  wait_for(1);
  ASSERT_EQ(std::system("xdotool key alt+c"), 0);
  wait_for(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string err = captured.text();
  EXPECT_EQ(err,
            "Option(Alt) low-level keyboard hook installed (Windows).\n"
            "Option(Alt): clean tap → emit floater-option-tap\n"
            "Option(Alt)+C → emit floater-generate\n");
  std::vector<std::string> names;
  for (const auto& [name, payload] : app->emitted()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"floater-option-tap", "floater-generate"}));
}

}  // namespace
