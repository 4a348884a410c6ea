/*
 * Checks how chord texts become hotkey ids, how the host swaps registered chords, and what a press
 * then triggers. An update command parses the key and modifier names, then changes the
 * registrations of the test app, which logs the calls and refuses the ids a test chooses. An id is
 * the modifier bits shifted left by 16 plus the key code, so Shift+X with code 42 is 0x0200002A.
 * The push-to-talk chord is stored outside the app and has to be cleared between tests. Presses
 * are fired into the handler and read back as emitted event names.
 */
#include "lib/shortcuts.hpp"

#include <gtest/gtest.h>

#include "lib/run.hpp"
#include "lib/shortcut_rules.hpp"
#include "shell/testing.hpp"

namespace {

using quorel::host::HostShortcut;
using shell::json;
using shell::ShortcutState;
using shell::testing::TestApp;
using Log = std::vector<std::string>;
namespace mods = shell::mods;

TEST(ShortcutKeys, EveryNameOfTheTable) {
  struct Case {
    const char* name;
    int code;
  };
  // The codes are not one unbroken run, but some groups are: digits go from 5 to 14, letters from
  // 19 to 44 and F1 to F12 from 160 to 171. Ids are built from these numbers, so a shifted code
  // would register another key.
  const Case cases[] = {
      {"Backquote", 0},  {"Backslash", 1},  {"BracketLeft", 2}, {"BracketRight", 3},
      {"Comma", 4},      {"Digit0", 5},     {"Digit9", 14},     {"Equal", 15},
      {"KeyA", 19},      {"KeyX", 42},      {"KeyZ", 44},       {"Minus", 45},
      {"Period", 46},    {"Quote", 47},     {"Semicolon", 48},  {"Slash", 49},
      {"Backspace", 52}, {"Enter", 57},     {"Space", 62},      {"Tab", 63},
      {"ArrowDown", 79}, {"ArrowLeft", 80}, {"ArrowRight", 81}, {"ArrowUp", 82},
      {"Escape", 114},   {"F1", 160},       {"F8", 167},        {"F9", 168},
      {"F10", 169},      {"F12", 171},
  };
  for (const auto& c : cases) {
    const auto code = quorel::host::parse_key_code(c.name);
    ASSERT_TRUE(code) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
  // Covers the whole alphabet by position: P is letter 15 counted from 0, so KeyP is 19 + 15 = 34.
  for (int i = 0; i < 26; ++i) {
    const std::string name = std::string("Key") + char('A' + i);
    EXPECT_EQ(quorel::host::parse_key_code(name), 19 + i) << name;
  }
}

TEST(ShortcutKeys, NamesOutsideTheTableAreInvalid) {
  // Names must match exactly: case counts, function keys run from F1 to F12 without a leading
  // zero, and Digit takes one digit. Real key names such as Delete are refused too when the table
  // lacks them.
  for (const char* name : {"keyx", "KEYX", "Keyx", "F13", "F0", "F01", "f9", "Delete", "Numpad1",
                           "ShiftLeft", "AltLeft", "Digit10", "Key", "", "IntlBackslash"}) {
    EXPECT_FALSE(quorel::host::parse_key_code(name)) << name;
  }
}

TEST(ShortcutModifiers, BitsFoldingAndRefusals) {
  using quorel::host::parse_modifiers;
  // No modifiers is a valid list and gives no bits, which is what allows a bare key such as F8 as
  // a chord.
  EXPECT_EQ(parse_modifiers({}).value(), 0u);
  EXPECT_EQ(parse_modifiers({"ALT", "CONTROL", "SHIFT"}).value(),
            mods::ALT | mods::CONTROL | mods::SHIFT);
  // META and SUPER fold to the same bit, so naming both adds nothing.
  EXPECT_EQ(parse_modifiers({"META"}).value(), mods::SUPER);
  EXPECT_EQ(parse_modifiers({"SUPER"}).value(), mods::SUPER);
  EXPECT_EQ(parse_modifiers({"META", "SUPER", "SHIFT"}).value(), mods::SUPER | mods::SHIFT);
  // A repeated name sets the same bit again and changes nothing.
  EXPECT_EQ(parse_modifiers({"SHIFT", "SHIFT"}).value(), mods::SHIFT);
  // The first unknown name in list order.
  EXPECT_EQ(parse_modifiers({"SHIFT", "CTRL", "Foo"}).error(), "Unknown modifier: CTRL");
  EXPECT_EQ(parse_modifiers({"Shift"}).error(), "Unknown modifier: Shift");
  // A valid name after the unknown one does not rescue the list.
  EXPECT_EQ(parse_modifiers({"CMD", "ALT"}).error(), "Unknown modifier: CMD");
}

TEST(ShortcutModifiers, DefaultShortcutAnswer) {
  // The answer is a pair of modifier list and key name, the same two texts that the update
  // commands take.
  EXPECT_EQ(quorel::host::get_default_shortcut().dump(), R"([["SHIFT"],"KeyX"])");
  TestApp app(quorel::host::make_settings());
  app.add_window("main");
  // An argument that the command does not know is ignored rather than refused.
  auto a = app.invoke("main", "get_default_shortcut", json{{"extra", 1}});
  ASSERT_TRUE(a.value);
  EXPECT_EQ(a.value->dump(), R"([["SHIFT"],"KeyX"])");
}

class Shortcuts : public ::testing::Test {
 protected:
  Shortcuts() : app(quorel::host::make_settings()) {
    // The stored chord outlives the app of the test before, so it is cleared here; otherwise a
    // later test would start with that test's push-to-talk chord.
    quorel::host::testing::reset_ptt_shortcut();
    app.add_window("main");
  }
  // Both update commands take the same two arguments, which lets table tests run the same cases
  // through either.
  shell::testing::Answer update(const char* command, std::vector<std::string> modifiers,
                                const std::string& code) {
    return app.invoke("main", command, json{{"modifiers", modifiers}, {"code", code}});
  }
  // The ids are compared in ascending order, not in the order of registration: F9 with 168 comes
  // first in the expected lists although the toggle chord is registered before it.
  std::vector<uint32_t> registered() {
    return {app.shortcuts().registered.begin(), app.shortcuts().registered.end()};
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app.emitted()) out.push_back(name);
    return out;
  }
  // The start-up registrations of the setup hook, without its Alt-key hook thread.
  void start_up() {
    (void)app.global_shortcuts().unregister_all();
    (void)quorel::host::register_toggle_shortcut(app, quorel::host::default_toggle_shortcut());
    // F9 and push-to-talk follow the toggle chord, the order the setup hook uses.
    quorel::host::register_open_floater_hotkey(app);
    quorel::host::register_default_ptt_shortcut(app);
  }
  // With a visible floater of this size, the toggle emits "floater-minimize-report-mode" and F9
  // emits "floater-set-expanded", so the event name shows which branch of the handler ran.
  std::shared_ptr<shell::testing::TestWindow> report_mode_floater() {
    auto f = app.add_window("floater");
    f->visible = true;
    f->size = {1920, 1080};
    return f;
  }

  TestApp app;
};

TEST_F(Shortcuts, MetaAndSuperGiveTheSameToggleChord) {
  for (const char* name : {"META", "SUPER"}) {
    // The log would otherwise carry the first pass over into the second. The held chords need no
    // such reset, because the update clears them all itself.
    app.shortcuts().log.clear();
    auto a = update("update_global_shortcut", {name}, "KeyX");
    ASSERT_TRUE(a.value) << a.error.value_or("");
    // No stored push-to-talk chord yet: the default one is registered and stored.
    EXPECT_EQ(app.shortcuts().log, (Log{"unregister_all()", "register(super+KeyX)", "register(F9)",
                                        "register(shift+KeyZ)"}))
        << name;
    // The SUPER bit 0x2000 shifted left by 16, plus 42 for KeyX, gives 0x2000002A under either
    // name.
    EXPECT_TRUE(app.shortcuts().registered.count(0x2000002A)) << name;
  }
  // Storing the default chord is a side effect of the toggle change; no push-to-talk command ran
  // in this test.
  EXPECT_EQ(quorel::host::current_ptt_shortcut(), HostShortcut::make(mods::SHIFT, 44));
}

TEST_F(Shortcuts, ChordTextsAreCheckedBeforeAnythingIsTouched) {
  struct Case {
    std::vector<std::string> modifiers;
    std::string code, error;
  };
  const Case cases[] = {
      {{"SHIFT"}, "keyx", "Invalid key code: keyx"},
      {{"SHIFT"}, "F13", "Invalid key code: F13"},
      {{"Shift"}, "KeyX", "Unknown modifier: Shift"},
      {{"CTRL"}, "KeyX", "Unknown modifier: CTRL"},
      // Both wrong: the key is read first.
      {{"CTRL"}, "Delete", "Invalid key code: Delete"},
  };
  for (const char* command : {"update_global_shortcut", "update_ptt_shortcut"}) {
    for (const auto& c : cases) {
      auto a = update(command, c.modifiers, c.code);
      EXPECT_EQ(a.error.value_or(""), c.error) << command << " " << c.code;
    }
  }
  // Not even unregister_all was called, so a mistyped chord cannot cost the user the ones that
  // work.
  EXPECT_TRUE(app.shortcuts().log.empty());
  EXPECT_FALSE(quorel::host::current_ptt_shortcut());
}

TEST_F(Shortcuts, PttUpdateRegistersABareKeyAndStoresIt) {
  ASSERT_TRUE(update("update_ptt_shortcut", {}, "F8").value);
  EXPECT_EQ(quorel::host::current_ptt_shortcut(), HostShortcut::make(0, 167));
  // F8 without modifiers has its bare key code 167 as its id.
  EXPECT_EQ(registered(), std::vector<uint32_t>{167});

  ASSERT_TRUE(update("update_ptt_shortcut", {"ALT"}, "KeyP").value);
  // The previous chord is unregistered first.
  EXPECT_EQ(app.shortcuts().log, (Log{"register(F8)", "unregister(F8)", "register(alt+KeyP)"}));
  // Alt is bit 0x1, shifted left by 16 to 65536; KeyP adds 34, giving 65570. The id 167 of F8 is
  // gone.
  EXPECT_EQ(registered(), std::vector<uint32_t>{(0x1u << 16) | 34});
}

TEST_F(Shortcuts, RefusedPttChangeKeepsTheOldChordWorking) {
  // Gives the change an old chord to fall back on, Shift+Z, both registered and stored.
  quorel::host::register_default_ptt_shortcut(app);
  const auto shift_q = HostShortcut::make(mods::SHIFT, 35);
  app.shortcuts().refuse[shift_q.id] = "HotKey already registered: shift+KeyQ";
  auto a = update("update_ptt_shortcut", {"SHIFT"}, "KeyQ");
  EXPECT_EQ(a.error.value_or(""),
            "Failed to register PTT shortcut: HotKey already registered: shift+KeyQ");
  // The old chord is released before the new one is tried, so holding it after a refusal means
  // that it was registered again. Shift+Z is 0x02000000 plus 44, or 0x0200002C.
  EXPECT_EQ(registered(), std::vector<uint32_t>{0x0200002C});
  EXPECT_EQ(quorel::host::current_ptt_shortcut(), HostShortcut::make(mods::SHIFT, 44));
  // Shift+Z still talks.
  report_mode_floater();
  app.fire_shortcut(HostShortcut::make(mods::SHIFT, 44), ShortcutState::Pressed);
  EXPECT_EQ(events(), std::vector<std::string>{"floater-mic-toggle"});

  // The stored chord is the one a toggle change registers again.
  ASSERT_TRUE(update("update_global_shortcut", {"SHIFT"}, "KeyX").value);
  // A toggle change clears all the chords first, so Shift+Z is back because the host read it from
  // the stored chord. A refused Shift+Q left in the store would be missing here.
  EXPECT_EQ(registered(), (std::vector<uint32_t>{168, 0x0200002A, 0x0200002C}));
}

TEST_F(Shortcuts, RefusedToggleChordPutsBackWhatWasHeld) {
  struct Case {
    const char* what;
    bool toggle_held_at_start;  // Shift+X free at start-up, or held by another program
    Log log;
    std::vector<uint32_t> after;
  };
  const Case cases[] = {
      {"all three held",
       true,
       Log{"unregister_all()", "register(control+KeyK)", "register(shift+KeyX)", "register(F9)",
           "register(shift+KeyZ)"},
       {168, 0x0200002A, 0x0200002C}},
      // Another program held Shift+X at start-up: F9 and push-to-talk still come back.
      {"toggle refused at start-up",
       false,
       Log{"unregister_all()", "register(control+KeyK)", "register(F9)", "register(shift+KeyZ)"},
       {168, 0x0200002C}},
  };
  for (const auto& c : cases) {
    // Both cases share one fixture, so the stored chord, the held ids and the refusals of the
    // first case are cleared before the second.
    quorel::host::testing::reset_ptt_shortcut();
    app.shortcuts().registered.clear();
    app.shortcuts().refuse.clear();
    // This refusal stays in force through the update below, as it would while another program
    // keeps the chord.
    if (!c.toggle_held_at_start) {
      app.shortcuts().refuse[0x0200002A] = "HotKey already registered: shift+KeyX";
    }
    ::testing::internal::CaptureStderr();
    start_up();
    (void)::testing::internal::GetCapturedStderr();
    const auto ctrl_k = HostShortcut::make(mods::CONTROL, 29);
    // Set after start-up, so that it affects the update alone. KeyK is 19 + 10 = 29.
    app.shortcuts().refuse[ctrl_k.id] = "HotKey already registered: control+KeyK";
    app.shortcuts().log.clear();
    auto a = update("update_global_shortcut", {"CONTROL"}, "KeyK");
    EXPECT_EQ(a.error.value_or(""),
              "Failed to register shortcut: HotKey already registered: control+KeyK")
        << c.what;
    // Refused attempts are logged as well, as the entry for control+KeyK shows. The missing
    // shift+KeyX in the second case therefore means that the host did not try a chord it had not
    // held.
    EXPECT_EQ(app.shortcuts().log, c.log) << c.what;
    EXPECT_EQ(registered(), c.after) << c.what;
  }
}

TEST_F(Shortcuts, RefusedToggleChordKeepsTheLastAcceptedOne) {
  start_up();
  ASSERT_TRUE(update("update_global_shortcut", {"ALT"}, "KeyJ").value);
  app.shortcuts().refuse[HostShortcut::make(mods::CONTROL, 29).id] = "HotKey already registered";
  ASSERT_TRUE(update("update_global_shortcut", {"CONTROL"}, "KeyK").error);
  // Alt+J, not the start-up Shift+X, is what comes back.
  EXPECT_EQ(registered(), (std::vector<uint32_t>{168, (0x1u << 16) | 28, 0x0200002C}));
}

TEST_F(Shortcuts, AChordAlreadyHeldIsRefusedAsOnTheDesktop) {
  ASSERT_TRUE(app.global_shortcuts().register_hotkey(HostShortcut::make(0, 168)));
  // Goes straight to the shortcut service of the test app, past the commands and their own checks.
  // The second registration of one id must fail there by itself, without an entry in the refusals.
  auto again = app.global_shortcuts().register_hotkey(HostShortcut::make(0, 168));
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("already"), std::string::npos);
}

// A chord whose press would do something else is refused before anything is touched, for
// either command: F9, the keyboard hook's Alt+C, and the other chord.
TEST_F(Shortcuts, ChordsThatWouldDoSomethingElseAreRefused) {
  struct Case {
    const char* command;
    std::vector<std::string> modifiers;
    std::string code, error;
  };
  // The cases rely on the two updates below the table: Ctrl+K must be the push-to-talk chord and
  // Alt+J the toggle chord for the "it is the ..." refusals to apply.
  const Case cases[] = {
      {"update_global_shortcut",
       {},
       "F9",
       "Failed to register shortcut: F9 is the open-floater key"},
      {"update_global_shortcut",
       {"ALT"},
       "KeyC",
       "Failed to register shortcut: Alt+C generates the report"},
      {"update_global_shortcut",
       {"CONTROL"},
       "KeyK",
       "Failed to register shortcut: it is the push-to-talk shortcut"},
      {"update_ptt_shortcut",
       {},
       "F9",
       "Failed to register PTT shortcut: F9 is the open-floater key"},
      {"update_ptt_shortcut",
       {"ALT"},
       "KeyC",
       "Failed to register PTT shortcut: Alt+C generates the report"},
      {"update_ptt_shortcut",
       {"ALT"},
       "KeyJ",
       "Failed to register PTT shortcut: it is the floater window shortcut"},
  };
  start_up();
  ASSERT_TRUE(update("update_global_shortcut", {"ALT"}, "KeyJ").value);
  ASSERT_TRUE(update("update_ptt_shortcut", {"CONTROL"}, "KeyK").value);
  // Taken after both updates, as the state that each refused case has to leave untouched.
  const auto held = registered();
  for (const auto& c : cases) {
    app.shortcuts().log.clear();
    const auto a = update(c.command, c.modifiers, c.code);
    // The fallback text makes a chord that was wrongly let through show up as "accepted" in the
    // failure message.
    EXPECT_EQ(a.error.value_or("accepted"), c.error) << c.command << ' ' << c.code;
    EXPECT_TRUE(app.shortcuts().log.empty()) << c.command << ' ' << c.code;
    EXPECT_EQ(registered(), held);
  }
  // Shift+F9 and Ctrl+Alt+C are chords of their own.
  EXPECT_TRUE(update("update_global_shortcut", {"SHIFT"}, "F9").value);
  EXPECT_TRUE(update("update_ptt_shortcut", {"CONTROL", "ALT"}, "KeyC").value);

  // With no push-to-talk chord stored, the default one, registered next, is the other chord.
  quorel::host::testing::reset_ptt_shortcut();
  // Without this check the update would take Shift+Z for the toggle and then need the same chord
  // for push-to-talk.
  EXPECT_EQ(update("update_global_shortcut", {"SHIFT"}, "KeyZ").error.value_or(""),
            "Failed to register shortcut: it is the push-to-talk shortcut");
}

TEST_F(Shortcuts, UnregisterFailureStopsTheToggleChange) {
  app.shortcuts().unregister_all_failure = "server gone";
  auto a = update("update_global_shortcut", {"SHIFT"}, "KeyX");
  EXPECT_EQ(a.error.value_or(""), "Failed to unregister shortcuts: server gone");
  // The change ends at the failed call: no new chord is tried while the old ones may still be
  // held.
  EXPECT_EQ(app.shortcuts().log, Log{"unregister_all()"});
}

TEST_F(Shortcuts, RefusedF9OnlyWarns) {
  // Push-to-talk is registered first so that its return after the change can be checked next to
  // the missing F9.
  quorel::host::register_default_ptt_shortcut(app);
  app.shortcuts().refuse[168] = "HotKey already registered: F9";
  ::testing::internal::CaptureStderr();
  auto a = update("update_global_shortcut", {"SHIFT"}, "KeyX");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a.value) << a.error.value_or("");
  // The whole captured text is compared, so the F9 warning must be the sole output.
  EXPECT_EQ(
      err, "Warning: Failed to register open-floater hotkey (F9): HotKey already registered: F9\n");
  // Losing F9 does not undo the change: the toggle chord and push-to-talk are both held.
  EXPECT_EQ(registered(), (std::vector<uint32_t>{0x0200002A, 0x0200002C}));
}

TEST_F(Shortcuts, AToggleChangeThatLosesPushToTalkIsRefusedAndThePreviousChordsReturn) {
  start_up();
  ASSERT_TRUE(update("update_global_shortcut", {"ALT"}, "KeyJ").value);
  // Push-to-talk is taken meanwhile by another program: the change would lose it.
  app.shortcuts().refuse[0x0200002C] = "HotKey already registered: shift+KeyZ";
  ::testing::internal::CaptureStderr();
  auto a = update("update_global_shortcut", {"CONTROL"}, "KeyK");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.error.value_or(""),
            "Failed to register shortcut: push-to-talk (shift+KeyZ) would stop working");
  // rfind with position 0 tests for a prefix. Text may follow the first warning, because
  // push-to-talk is still refused while the previous chords are being put back.
  EXPECT_EQ(err.rfind("Warning: Failed to re-register PTT shortcut after toggle-hotkey change: "
                      "HotKey already registered: shift+KeyZ\n",
                      0),
            0u)
      << err;
  // Ctrl+K had been accepted and is released again. F9 and Alt+J return, while Shift+Z stays out
  // because its refusal still stands.
  EXPECT_EQ(registered(), (std::vector<uint32_t>{168, (0x1u << 16) | 28}));
  // Alt+J is still the toggle chord the host holds, not Ctrl+K.
  app.shortcuts().refuse.erase(0x0200002C);
  // The host's own record of the toggle chord is not readable here, so it is tested through the
  // conflict check: Alt+J is refused as the toggle chord, and Ctrl+K below is free to take.
  EXPECT_EQ(update("update_ptt_shortcut", {"ALT"}, "KeyJ").error.value_or(""),
            "Failed to register PTT shortcut: it is the floater window shortcut");
  EXPECT_TRUE(update("update_ptt_shortcut", {"CONTROL"}, "KeyK").value);
}

TEST_F(Shortcuts, StartUpRegistrationsWarnAndStoreOnlyWhatWasAccepted) {
  app.shortcuts().refuse[0x0200002C] = "HotKey already registered: shift+KeyZ";
  ::testing::internal::CaptureStderr();
  quorel::host::register_open_floater_hotkey(app);
  quorel::host::register_default_ptt_shortcut(app);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The start-up warning wraps the complete error text of the registration, which is why "Failed
  // to register" appears twice.
  EXPECT_EQ(err,
            "Warning: Failed to register default PTT shortcut (Shift+Z): Failed to register PTT "
            "shortcut: HotKey already registered: shift+KeyZ\n");
  // A refused default is not stored, so the host does not treat Shift+Z as push-to-talk when it
  // does not hold it.
  EXPECT_FALSE(quorel::host::current_ptt_shortcut());
  EXPECT_EQ(registered(), std::vector<uint32_t>{168});
}

TEST_F(Shortcuts, HandlerIgnoresReleases) {
  quorel::host::register_default_ptt_shortcut(app);
  report_mode_floater();
  // One chord for each branch of the handler: push-to-talk, F9 and the toggle. The floater is
  // there, so a press of any of them would have left an event.
  for (const auto& h : {HostShortcut::make(mods::SHIFT, 44), HostShortcut::make(0, 168),
                        HostShortcut::make(mods::SHIFT, 42)}) {
    app.fire_shortcut(h, ShortcutState::Released);
  }
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(app.requests().empty());
}

TEST_F(Shortcuts, HandlerTestsPushToTalkThenF9ThenTheToggle) {
  report_mode_floater();  // the toggle emits "floater-minimize-report-mode" here, F9 expands
  struct Case {
    std::vector<std::string> toggle;
    std::string toggle_code;
    HostShortcut pressed;
    std::string event;
  };
  const Case cases[] = {
      {{"SHIFT"}, "KeyX", HostShortcut::make(mods::SHIFT, 44), "floater-mic-toggle"},
      {{"SHIFT"}, "KeyX", HostShortcut::make(mods::SHIFT, 42), "floater-minimize-report-mode"},
      {{"SHIFT"}, "KeyX", HostShortcut::make(0, 168), "floater-set-expanded"},
      // Shift+F9 is a toggle chord, not the open-floater key.
      {{"SHIFT"}, "F9", HostShortcut::make(mods::SHIFT, 168), "floater-minimize-report-mode"},
  };
  for (const auto& c : cases) {
    // The first update also registers and stores the default Shift+Z, which the first case then
    // presses as push-to-talk.
    ASSERT_TRUE(update("update_global_shortcut", c.toggle, c.toggle_code).value);
    // Adds the floater afresh for each case, so a change that an earlier press made to its size or
    // visibility cannot steer this one.
    auto f = report_mode_floater();
    const size_t before = app.emitted().size();
    app.fire_shortcut(c.pressed, ShortcutState::Pressed);
    // Events pile up over the cases, so the count is compared with the one before the press. One
    // more means that a single branch ran.
    ASSERT_EQ(app.emitted().size(), before + 1) << c.toggle_code;
    EXPECT_EQ(app.emitted().back().first, c.event) << c.toggle_code;
    EXPECT_TRUE(app.emitted().back().second.is_null());
  }
}

TEST_F(Shortcuts, StoredPttComparesAllFields) {
  ASSERT_TRUE(update("update_ptt_shortcut", {"SHIFT", "ALT"}, "KeyM").value);
  report_mode_floater();
  // KeyM is 19 + 12 = 31. Shift+M lacks the Alt of the stored chord, so it is not push-to-talk; it
  // is not F9 either, and the handler treats what is left as the toggle.
  app.fire_shortcut(HostShortcut::make(mods::SHIFT, 31), ShortcutState::Pressed);
  app.fire_shortcut(HostShortcut::make(mods::SHIFT | mods::ALT, 31), ShortcutState::Pressed);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"floater-minimize-report-mode", "floater-mic-toggle"}));
}

TEST_F(Shortcuts, ToggleWithoutAFloaterDoesNothingAndEmitFailuresAreDropped) {
  // No floater has been added, so the toggle and F9 have no window to act on, and neither creates
  // one.
  app.fire_shortcut(HostShortcut::make(mods::SHIFT, 42), ShortcutState::Pressed);
  app.fire_shortcut(HostShortcut::make(0, 168), ShortcutState::Pressed);
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(app.requests().empty());

  quorel::host::register_default_ptt_shortcut(app);
  // Push-to-talk emits without needing a floater, so it reaches the failing emit. The press must
  // return normally and leave no event behind.
  app.emit_failure = "no windows";
  app.fire_shortcut(HostShortcut::make(mods::SHIFT, 44), ShortcutState::Pressed);
  EXPECT_TRUE(app.emitted().empty());
}

}  // namespace
