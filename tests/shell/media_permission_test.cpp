// The host's answers to a page's microphone requests, apart from the dialog.
#include "../shell/gtk/media_permission.hpp"

#include <gtest/gtest.h>

namespace {

using shell::gtk::MediaRequest;
using shell::gtk::MicrophonePermission;

TEST(MicrophonePermission, ADenyIsNotKeptSoTheNextRequestAsksAgain) {
  MicrophonePermission p;
  int asked = 0;
  const auto answer = [&](bool allow) {
    return [&asked, allow] {
      ++asked;
      return allow;
    };
  };
  EXPECT_FALSE(p.decide(MediaRequest::Microphone, true, answer(false)));
  EXPECT_FALSE(p.decide(MediaRequest::Microphone, true, answer(false)));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(p.decide(MediaRequest::Microphone, true, answer(true)));
  // Allowed once, it is not asked again for the run.
  EXPECT_TRUE(p.decide(MediaRequest::Microphone, true, answer(false)));
  EXPECT_EQ(asked, 3);
}

TEST(MicrophonePermission, OnlyTheAppsPagesAndOnlyTheMicrophoneAreEverAskedFor) {
  MicrophonePermission p;
  int asked = 0;
  const auto yes = [&] {
    ++asked;
    return true;
  };
  // A device list before any answer: refused without a question.
  EXPECT_FALSE(p.decide(MediaRequest::DeviceList, true, yes));
  EXPECT_FALSE(p.decide(MediaRequest::Other, true, yes));
  EXPECT_FALSE(p.decide(MediaRequest::Microphone, false, yes));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(p.decide(MediaRequest::Microphone, true, yes));
  EXPECT_TRUE(p.decide(MediaRequest::DeviceList, true, yes));
  EXPECT_FALSE(p.decide(MediaRequest::Other, true, yes));
  EXPECT_FALSE(p.decide(MediaRequest::DeviceList, false, yes));
  EXPECT_EQ(asked, 1);
}

TEST(MicrophonePermission, TheQuestionNamesTheApplication) {
  EXPECT_EQ(shell::gtk::microphone_question("Quorel"), "Allow Quorel to use the microphone?");
}

}  // namespace
