// The shell's own pieces that both backends share: channel numbering, references, answers.
#include <gtest/gtest.h>

#include <thread>

#include "shell/testing.hpp"

namespace {

using shell::json;

// Indexes start at 0 and the end marker takes the next one, so after two messages it carries 2,
// which is also their count. A second close adds no second marker, and a send after closing
// returns false and leaves no entry.
TEST(Channel, NumbersMessagesAndClosesOnceWithTheCount) {
  shell::testing::TestChannel ch(9);
  ASSERT_TRUE(ch.send(json("a")));
  ASSERT_TRUE(ch.send(json{{"b", 1}}));
  ch.close();
  ch.close();
  EXPECT_FALSE(ch.send(json(3)));
  const auto raw = ch.raw();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].dump(), R"({"index":0,"message":"a"})");
  EXPECT_EQ(raw[1].dump(), R"({"index":1,"message":{"b":1}})");
  EXPECT_EQ(raw[2].dump(), R"({"end":true,"index":2})");
}

TEST(Channel, ConcurrentSendersGetDistinctIndexes) {
  shell::testing::TestChannel ch(1);
  std::vector<std::thread> threads;
  // Four threads of 250 sends use the indexes 0 to 999, which leaves 1000 for the end marker.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) (void)ch.send(json(i));
    });
  }
  // Every sender must finish before the close, since a send on a closed channel is refused and the
  // final count would fall short.
  for (auto& t : threads) t.join();
  ch.close();
  std::vector<bool> seen(1000, false);
  for (const auto& m : ch.raw()) {
    if (m.contains("end")) {
      EXPECT_EQ(m["index"], 1000);
      continue;
    }
    const auto i = m["index"].get<size_t>();
    // Fatal, so that an index out of range never reaches the vector below.
    ASSERT_LT(i, seen.size());
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
  }
}

TEST(ChannelRef, AcceptsOnlyThePageForm) {
  EXPECT_EQ(shell::parse_channel_ref("__channel__:42"), 42u);
  EXPECT_EQ(shell::parse_channel_ref("__channel__:0"), 0u);
  // The prefix is case-sensitive and only digits may follow it. The last text exceeds 64 bits and
  // must be refused, not wrapped to some other channel.
  for (const char* bad : {"", "42", "__channel__:", "__channel__:x", "__channel__:4 2",
                          "__channel__:-1", "__CHANNEL__:1", "__channel__:99999999999999999999"}) {
    EXPECT_FALSE(shell::parse_channel_ref(bad)) << bad;
  }
}

TEST(HotkeyText, NamesModifiersAndKeys) {
  using shell::Hotkey;
  namespace m = shell::mods;
  EXPECT_EQ(shell::hotkey_text(Hotkey::make(m::SHIFT, 42)), "shift+KeyX");
  EXPECT_EQ(shell::hotkey_text(Hotkey::make(0, 168)), "F9");
  // Modifiers are written in a fixed order before the key, joined by plus signs.
  EXPECT_EQ(shell::hotkey_text(Hotkey::make(m::CONTROL | m::ALT | m::SUPER, 5)),
            "control+alt+super+Digit0");
  EXPECT_EQ(shell::hotkey_text(Hotkey::make(0, 82)), "ArrowUp");
  // The id packs both parts: 42 is 0x2A in the low bits, and Shift adds 0x02000000.
  EXPECT_EQ(Hotkey::make(m::SHIFT, 42).id, 0x0200002Au);
}

TEST(Responder, AnswersOnlyOnce) {
  shell::testing::TestApp app;
  app.add_window("main");
  shell::Settings s;
  // The handler answers three times within one call. The first answer stands, so the caller sees 1
  // and neither the later error nor the 2.
  s.invoke = [](shell::Invoke& c) {
    c.responder->resolve(json(1));
    c.responder->reject("late");
    c.responder->resolve(json(2));
    return true;
  };
  shell::testing::TestApp twice(s);
  twice.add_window("main");
  auto a = twice.invoke("main", "x", json::object());
  ASSERT_TRUE(a.value);
  EXPECT_EQ(*a.value, 1);
  EXPECT_FALSE(a.error);
}

}  // namespace
