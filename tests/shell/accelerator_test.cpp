// Shortcut texts of the page library's global-shortcut API.
#include "../shell/gtk/accelerator.hpp"

#include <gtest/gtest.h>

namespace {

using shell::Hotkey;
using shell::gtk::parse_accelerator;
namespace mods = shell::mods;

// A letter may be written bare or as KeyX, in either case: "Shift+KeyX" and "shift+x" both give
// key 42. Option counts as Alt, Meta as Super, and CommandOrControl as Control here.
TEST(Accelerator, ModifiersAndOneKeyInAnyCase) {
  struct Case {
    const char* text;
    Hotkey hotkey;
  };
  const Case cases[] = {
      {"Shift+KeyX", Hotkey::make(mods::SHIFT, 42)},
      {"shift+x", Hotkey::make(mods::SHIFT, 42)},
      {"CommandOrControl+Shift+Space", Hotkey::make(mods::CONTROL | mods::SHIFT, 62)},
      {"Ctrl+Alt+Digit1", Hotkey::make(mods::CONTROL | mods::ALT, 6)},
      {"Super+F9", Hotkey::make(mods::SUPER, 168)},
      {"Meta+ArrowUp", Hotkey::make(mods::SUPER, 82)},
      {"F12", Hotkey::make(0, 171)},
      {"Option+Escape", Hotkey::make(mods::ALT, 114)},
  };
  for (const auto& c : cases) {
    const auto h = parse_accelerator(c.text);
    // Fatal, because the next line dereferences the result, which holds nothing after a refusal.
    ASSERT_TRUE(h) << c.text;
    EXPECT_EQ(*h, c.hotkey) << c.text;
  }
}

TEST(Accelerator, AnythingElseIsRefused) {
  // A text needs exactly one known key, placed last: a lone modifier, an empty part, a second key
  // or an unknown name refuses it whole.
  for (const char* text : {"", "Shift", "Shift+", "+X", "X+Shift", "Shift+X+Y", "Hyper+X", "F13",
                           "Shift++X", "Delete", "Shift+KeyXX"}) {
    EXPECT_FALSE(parse_accelerator(text)) << text;
  }
}

}  // namespace
