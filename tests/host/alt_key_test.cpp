/*
 * Feeds made-up key messages to the Alt key hook and compares the event names recorded by a test
 * app with the expected ones. Most tests go through the fixture's run(), which passes each key to
 * the hook procedure and returns what was emitted since the previous call. The hook's two flags
 * and its app handle outlive a single test, so the fixture resets the flags and remembers where
 * the shared event list stood. The last tests leave the fixture out and check the bare transition
 * function, the handle and a failed install.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/alt_key_state.hpp"
#include "lib/run.hpp"
#include "shell/testing.hpp"

namespace {

using platform::WM_KEYDOWN;
using platform::WM_KEYUP;
using platform::WM_SYSKEYDOWN;
using platform::WM_SYSKEYUP;
using quorel::host::ALT_DOWN;
using quorel::host::OTHER_KEY;

constexpr uint32_t LALT = platform::VK_LMENU, RALT = platform::VK_RMENU, C = platform::VK_C;
constexpr uint32_t TAB = 0x09, F4 = 0x73, LCTRL = 0xA2, LSHIFT = 0xA0, X = 0x58, WIN = 0x5B;

// One call of the hook: the virtual-key code and the message it arrives with.
struct Key {
  uint32_t vk, message;
};
// Windows reports keys pressed while Alt is held as WM_SYSKEY messages and others as plain ones;
// both pairs exist here because the hook has to treat them alike.
Key down(uint32_t vk) { return {vk, WM_KEYDOWN}; }
Key up(uint32_t vk) { return {vk, WM_KEYUP}; }
Key sysdown(uint32_t vk) { return {vk, WM_SYSKEYDOWN}; }
Key sysup(uint32_t vk) { return {vk, WM_SYSKEYUP}; }

// The hook keeps the first handle for the life of the process, so every test shares one app.
shell::testing::TestApp& hook_app() {
  // Allocated once and not deleted, so the handle kept by the hook stays valid until the process
  // exits.
  static auto* app = [] {
    auto* a = new shell::testing::TestApp(quorel::host::make_settings());
    quorel::host::set_hook_app_handle(*a);
    return a;
  }();
  return *app;
}

class AltKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both flags are globals, and a test may end with Alt still held; without the reset the next
    // one would start in the middle of a press.
    ALT_DOWN = false;
    OTHER_KEY = false;
    hook_app().emit_failure.reset();
    // The shared app's event list keeps growing, so events of earlier tests are skipped by
    // position.
    start_ = hook_app().emitted().size();
  }
  std::vector<std::string> run(const std::vector<Key>& keys) {
    // Code 0 is HC_ACTION, the value that marks a real key event.
    for (const Key& k : keys) quorel::host::alt_key_hook_proc(0, k.message, {k.vk});
    std::vector<std::string> out;
    const auto all = hook_app().emitted();
    for (size_t i = start_; i < all.size(); ++i) {
      EXPECT_TRUE(all[i].second.is_null());
      out.push_back(all[i].first);
    }
    // Moves the mark on, so a second run() in the same test returns its own events alone.
    start_ = all.size();
    return out;
  }
  size_t start_ = 0;
};

using Events = std::vector<std::string>;
const std::string TAP = "floater-option-tap", GEN = "floater-generate";

TEST_F(AltKey, EverySequence) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Events events;
  };
  // A tap is an Alt press and release with no other key going down in between: Alt, Tab down, Alt
  // up gives nothing, while an X held from before and merely released during Alt still gives one
  // tap. C with Alt held generates on each key-down, repeats included, so three downs give three
  // events and no tap at the end.
  const Case cases[] = {
      {"alt alone", {sysdown(LALT), sysup(LALT)}, {TAP}},
      {"alt via plain messages", {down(RALT), up(RALT)}, {TAP}},
      {"alt held with repeats",
       {sysdown(LALT), sysdown(LALT), sysdown(LALT), sysdown(LALT), sysup(LALT)},
       {TAP}},
      {"alt tab", {sysdown(LALT), sysdown(TAB), sysup(LALT)}, {}},
      {"alt f4", {sysdown(LALT), sysdown(F4), sysup(LALT)}, {}},
      {"alt ctrl", {sysdown(LALT), down(LCTRL), sysup(LALT), up(LCTRL)}, {}},
      {"alt shift", {sysdown(LALT), down(LSHIFT), sysup(LALT)}, {}},
      {"alt win", {sysdown(LALT), down(WIN), sysup(LALT)}, {}},
      {"ctrl held, then alt alone", {down(LCTRL), sysdown(LALT), sysup(LALT), up(LCTRL)}, {TAP}},
      {"shift held, then alt alone", {down(LSHIFT), sysdown(LALT), sysup(LALT)}, {TAP}},
      {"another key down and up while alt held",
       {sysdown(LALT), sysdown(X), sysup(X), sysup(LALT)},
       {}},
      {"a key down before alt goes up while alt is held",
       {down(X), sysdown(LALT), sysup(X), sysup(LALT)},
       {TAP}},
      {"left and right alt overlapping",
       {sysdown(LALT), sysdown(RALT), sysup(LALT), sysup(RALT)},
       {TAP}},
      {"alt c three times",
       {sysdown(LALT), sysdown(C), sysup(C), sysdown(C), sysup(C), sysdown(C), sysup(C),
        sysup(LALT)},
       {GEN, GEN, GEN}},
      {"alt with c held (repeats)",
       {sysdown(LALT), sysdown(C), sysdown(C), sysdown(C), sysup(C), sysup(LALT)},
       {GEN, GEN, GEN}},
      {"c via plain key-down while alt held", {sysdown(LALT), down(C), up(C), up(LALT)}, {GEN}},
      {"c without alt", {down(C), up(C)}, {}},
      {"c released after alt", {sysdown(LALT), sysdown(C), sysup(LALT), up(C)}, {GEN}},
      {"alt release without press", {sysup(LALT)}, {}},
      // Synthesised input repeats the release of a modifier.
      {"duplicate alt release", {sysdown(LALT), sysup(LALT), sysup(LALT)}, {TAP}},
      {"duplicate release after alt c",
       {sysdown(LALT), sysdown(C), sysup(C), sysup(LALT), sysup(LALT)},
       {GEN}},
      // What xdotool sends for alt+c: c goes up after both releases of alt.
      {"xdotool alt+c", {sysdown(LALT), down(C), sysup(LALT), sysup(LALT), up(C)}, {GEN}},
      {"two taps", {sysdown(LALT), sysup(LALT), sysdown(LALT), sysup(LALT)}, {TAP, TAP}},
      {"dirty press then a clean one",
       {sysdown(LALT), sysdown(TAB), sysup(LALT), sysdown(LALT), sysup(LALT)},
       {TAP}},
      {"other messages are not key events", {{LALT, 0x0102}, {LALT, 0x0200}}, {}},
  };
  for (const Case& c : cases) {
    ALT_DOWN = false;
    OTHER_KEY = false;
    EXPECT_EQ(run(c.keys), c.events) << c.name;
    // Each sequence ends with Alt released or never pressed, so a flag left set means a lost
    // release.
    EXPECT_FALSE(ALT_DOWN) << c.name;
  }
}

// The flag is cleared by the next Alt press and not by the release: Tab sets it, it survives Alt
// going up and a separate X, and the new press resets it.
TEST_F(AltKey, OtherKeyKeepsItsValueUntilTheNextAltPress) {
  run({sysdown(LALT), sysdown(TAB), sysup(LALT)});
  EXPECT_TRUE(OTHER_KEY);
  run({down(X), up(X)});
  EXPECT_TRUE(OTHER_KEY);
  run({sysdown(LALT)});
  EXPECT_FALSE(OTHER_KEY);
  EXPECT_TRUE(ALT_DOWN);
}

TEST_F(AltKey, NonActionCodesArePassedOnUntouched) {
  quorel::host::alt_key_hook_proc(1, WM_SYSKEYDOWN, {LALT});
  quorel::host::alt_key_hook_proc(-1, WM_SYSKEYUP, {LALT});
  EXPECT_FALSE(ALT_DOWN);
  // Sends no key; it just collects whatever the two direct calls above may have emitted.
  EXPECT_TRUE(run({}).empty());
}

TEST_F(AltKey, PrintsALineBeforeEachEmitAndDropsEmitFailures) {
  ::testing::internal::CaptureStderr();
  // The final Alt release follows a C, so it adds neither a line nor an event.
  auto events = run({sysdown(LALT), sysup(LALT), sysdown(LALT), sysdown(C), sysup(LALT)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Option(Alt): clean tap → emit floater-option-tap\n"
            "Option(Alt)+C → emit floater-generate\n");
  EXPECT_EQ(events, (Events{TAP, GEN}));

  hook_app().emit_failure = "no windows";
  ::testing::internal::CaptureStderr();
  events = run({sysdown(LALT), sysup(LALT)});
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(events.empty());
  // A failed emit must not leave Alt marked as held, or the next C alone would count as Alt+C.
  EXPECT_FALSE(ALT_DOWN);
}

TEST(AltKeyTransition, TellsTheActionWithoutAHandle) {
  std::atomic<bool> alt{false}, other{false};
  using quorel::host::AltKeyAction;
  auto step = [&](uint32_t vk, uint32_t m) {
    return quorel::host::alt_key_transition(alt, other, vk, m);
  };
  // The first release gives None because C came in between; the second press starts afresh, so its
  // release is a tap.
  EXPECT_EQ(step(LALT, WM_SYSKEYDOWN), AltKeyAction::None);
  EXPECT_EQ(step(C, WM_SYSKEYDOWN), AltKeyAction::Generate);
  EXPECT_EQ(step(LALT, WM_SYSKEYUP), AltKeyAction::None);
  EXPECT_EQ(step(LALT, WM_SYSKEYDOWN), AltKeyAction::None);
  EXPECT_EQ(step(LALT, WM_SYSKEYUP), AltKeyAction::OptionTap);
}

TEST(AltKeyHook, KeepsTheFirstHandle) {
  shell::testing::TestApp& first = hook_app();
  // This app dies with the test; had the hook taken it, later key events would go to a destroyed
  // object.
  shell::testing::TestApp other;
  quorel::host::set_hook_app_handle(other);
  EXPECT_EQ(quorel::host::hook_app_handle(), &first);
}

TEST(AltKeyHook, InstallFailureIsReportedAndTheThreadBodyReturns) {
  const char* old = std::getenv("DISPLAY");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  // Points at a display that should not exist, so the install fails and returns instead of staying
  // in its message loop.
  setenv("DISPLAY", ":9876", 1);
  ::testing::internal::CaptureStderr();
  quorel::host::install_alt_key_hook();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Restored before the checks; a variable that was unset is removed again, not left as an empty
  // string.
  if (old) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  EXPECT_EQ(err.rfind("Hold-to-talk: failed to install Windows keyboard hook: ", 0), 0u) << err;
  EXPECT_NE(err.find(":9876"), std::string::npos) << err;
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
