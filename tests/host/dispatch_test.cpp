#include <gtest/gtest.h>

#include "lib/run.hpp"
#include "shell/testing.hpp"

namespace {

using shell::json;

TEST(Dispatch, UnknownAndMiscasedNamesAreNotFound) {
  shell::testing::TestApp app(quorel::host::make_settings());
  app.add_window("main");
  auto a = app.invoke("main", "Greet", json{{"name", "x"}});
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "Command Greet not found");
}

}  // namespace
