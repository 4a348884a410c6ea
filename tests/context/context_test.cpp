// The built-in values that build_app_context hands to the shell.
#include "quorel/context/context.hpp"

#include <gtest/gtest.h>

#include "quorel/context/capability.hpp"
#include "quorel/context/config.hpp"
#include "quorel/context/csp.hpp"

namespace quorel::context {
namespace {

// Builds the application context and configuration from the linked-in asset table and compares
// them with literal expected values. The context tests first check the plain data given to the
// shell, then call its asset lookup and authority callbacks as the shell would. The configuration
// and version tests stand apart and need no assets. Each build result is asserted before value()
// is read, so a failed build stops that test early.
TEST(BuildAppContext, IdentityWindowScriptsAndIcon) {
  auto built = build_app_context(embedded_assets());
  ASSERT_TRUE(built) << built.error();
  const shell::Context& c = built.value();
  EXPECT_EQ(c.product_name, "Quorel");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.tessaly.quorel");
  // The shell serves and trusts quorel://localhost and names the host in the user agent.
  EXPECT_EQ(c.scheme, "quorel");
  EXPECT_EQ(c.user_agent_token, "QuorelHost/0.1.0");

  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorel");
  EXPECT_EQ(w.inner_size.width, 1200);
  EXPECT_EQ(w.inner_size.height, 800);
  ASSERT_TRUE(w.min_inner_size);
  EXPECT_EQ(w.min_inner_size->width, 800);
  EXPECT_EQ(w.min_inner_size->height, 600);
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.visible && w.decorations && w.shadow && w.focused && w.resizable);
  EXPECT_TRUE(w.create_at_start);
  EXPECT_FALSE(w.transparent || w.always_on_top || w.skip_taskbar);

  // The vectors are compared element by element, so order counts as well as content: core() has to
  // come first, then the global shortcut, http and opener scripts.
  const std::vector<std::string> scripts{
      std::string(shell::scripts::core()), std::string(shell::scripts::global_shortcut()),
      std::string(shell::scripts::http()), std::string(shell::scripts::opener())};
  EXPECT_EQ(c.init_scripts, scripts);

  EXPECT_EQ(c.default_icon.width, 32u);
  EXPECT_EQ(c.default_icon.height, 32u);
  // 32 x 32 pixels of 4 bytes make 4096. This is an assertion because the lambda and the loop
  // below index the buffer up to that size.
  ASSERT_EQ(c.default_icon.rgba.size(), 4096u);
  const auto alpha = [&](int x, int y) {
    // Pixels are stored row by row and alpha is the fourth byte of each. For (16, 2) the index is
    // (2 * 32 + 16) * 4 + 3 = 323.
    return uint8_t(c.default_icon.rgba[(y * 32 + x) * 4 + 3]);
  };
  EXPECT_EQ(alpha(0, 0), 0);  // rounded corners
  EXPECT_EQ(alpha(16, 2), 255);
  std::set<uint32_t> colours;
  for (size_t i = 0; i < 4096; i += 4) {
    // Packs red, green and blue into one 24-bit key and leaves alpha out. The inner uint8_t cast
    // comes before the widening so that a byte above 127 cannot sign-extend into the other
    // channels.
    colours.insert(uint32_t(uint8_t(c.default_icon.rgba[i])) << 16 |
                   uint32_t(uint8_t(c.default_icon.rgba[i + 1])) << 8 |
                   uint8_t(c.default_icon.rgba[i + 2]));
  }
  EXPECT_GT(colours.size(), 20u);  // a picture, not a fill
}

TEST(BuildAppContext, ServesThePageShellAndWiresTheAuthority) {
  auto built = build_app_context(embedded_assets());
  ASSERT_TRUE(built);
  const auto& c = built.value();
  auto page = c.assets("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html");
  ASSERT_TRUE(page->csp);
  // Only the start is compared, because script-src further on carries hashes that change with the
  // built scripts.
  EXPECT_TRUE(page->csp->starts_with("default-src 'self'; style-src 'self' 'unsafe-inline'"));
  // The floater's window: a page shell under the same policy (its own where the build has one).
  auto floater = c.assets("/floater");
  ASSERT_TRUE(floater);
  EXPECT_EQ(floater->mime, "text/html");
  // The page's policy was asserted to be present above, so this equality cannot pass with both
  // sides empty.
  EXPECT_EQ(floater->csp, page->csp);

  ASSERT_TRUE(c.authority);
  // The same command from the same origin gives nullopt for main and a value for probe below, so
  // the answer depends on the window label. The two floater calls show that it depends on the
  // command too.
  EXPECT_EQ(c.authority("main", "quorel://localhost", "event.emit"), std::nullopt);
  EXPECT_EQ(c.authority("floater", "quorel://localhost", "window.start_dragging"), std::nullopt);
  EXPECT_TRUE(c.authority("floater", "quorel://localhost", "window.minimize"));
  EXPECT_TRUE(c.authority("probe", "quorel://localhost", "event.emit"));
}

TEST(AppConfig, BuiltInValues) {
  auto built = build_app_config();
  ASSERT_TRUE(built) << built.error();
  const auto& c = built.value();
  EXPECT_EQ(c.release_policy, RELEASE_POLICY);
  EXPECT_EQ(c.development_policy, DEVELOPMENT_POLICY);
  EXPECT_EQ(c.build.dev_url.host, "localhost");
  EXPECT_EQ(c.build.dev_url.port, 5173);
  EXPECT_EQ(c.build.dev_url.rest, "/");
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle.icons.size(), 5u);
  EXPECT_EQ(c.package.name, "Quorel");
  EXPECT_EQ(c.package.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(c.package.authors, "you");
  EXPECT_EQ(c.package.package_name, "desktop-app-qelt");
  EXPECT_FALSE(c.package.description.empty());
}

TEST(SemVer, Parses) {
  EXPECT_EQ(parse_semver("0.1.0").value(), (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(parse_semver("10.20.30-rc.1+build.5").value(), (SemVer{10, 20, 30, "rc.1", "build.5"}));
  // Each entry breaks one rule: too few or too many numbers, a leading zero, a non-digit, an empty
  // part, an empty suffix or a prefix letter. The last has a major number of twenty nines, more
  // than 64 bits can hold.
  for (std::string_view bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "0..1", "0.1.0-", "0.1.0+",
                               "v0.1.0", "0.1.0-a..b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorel::context
