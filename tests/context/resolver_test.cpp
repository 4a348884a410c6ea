// The serving rule over a small table of real Brotli streams.
#include "quorel/context/resolver.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quorel/context/csp.hpp"

namespace quorel::context {
namespace {

// Runs resolve_asset, the table lookups, brotli_decode and percent_decode against a small table
// made in memory, so the results do not depend on a built web app. The helper here compresses the
// sample files, Fixture arranges them into a table, and app() shares one such table among the
// tests. Some entries are damaged on purpose to show that an undecodable file is treated like an
// absent one. The tests go from whole requests, with their fallback to the page shell, down to the
// decoding steps beneath them.
std::string brotli(std::string_view bytes) {
  // The encoder reads size as the room available and overwrites it with the bytes written, so the
  // resize below cuts the string to the real stream.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

const std::string PAGE =
    "<!doctype html><html><head><script>boot()</script></head><body></body></html>";
// The eight bytes are the standard PNG signature, which content sniffing recognises whatever the
// file is called.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";
const std::string WOFF2 = "wOF2\x00\x01\x00\x00font-data";

// A table built the way the generator builds it: sorted keys, one stream each.
struct Fixture {
  std::map<std::string, std::string> stored;
  std::vector<AssetEntry> entries;
  std::vector<CspHash> globals{{CspHash::Kind::Script, "'sha256-AAAA'"},
                               {CspHash::Kind::Script, "'sha256-BBBB'"}};
  std::vector<CspHash> page{{CspHash::Kind::Script, "'sha256-PAGE'"}};
  std::vector<PageHashes> pages;
  EmbeddedAssets table;

  explicit Fixture(std::map<std::string, std::string> files,
                   std::map<std::string, std::string> raw = {}) {
    for (auto& [path, bytes] : files) stored[path] = brotli(bytes);
    // Raw bytes go in uncompressed, which is how damaged streams get into the table. A raw path
    // equal to a file path would replace that file.
    for (auto& [path, bytes] : raw) stored[path] = bytes;
    // Entries are made only after both loops, so raw and compressed files come out in one sorted
    // order; /corrupt.js lands between the /caf entry and /data.json.
    for (auto& [path, bytes] : stored) entries.push_back({path, bytes});
    pages.push_back({"/index.html", page});
    // Built last, when the three lists are complete.
    table = EmbeddedAssets{entries, globals, pages};
  }
};

Fixture& app() {
  // Made on the first call and then shared by every test that uses it, so tests must only read it.
  static Fixture f(
      {
          {"/index.html", PAGE},
          {"/about.html", "<!DOCTYPE html><html><title>about</title></html>"},
          {"/docs/index.html", "<html><body>docs</body></html>"},
          {"/assets/app.js", "export const x = 1;\n"},
          {"/assets/style.css", "body{margin:0}"},
          {"/assets/logo.png", PNG},
          {"/assets/font.woff2", WOFF2},
          {"/assets/disguised.js", PNG},
          {"/logo.svg", "<html><svg xmlns='http://www.w3.org/2000/svg'/></html>"},
          {"/data.json", "{\"a\":1}"},
          {"/favicon.ico", std::string("\0\0\1\0", 4)},
          {"/README", "plain words"},
          {"/caf\xC3\xA9.js", "cafe()"},
      },
      {
          {"/corrupt.js", "\x1b\xff\xff\xff not a stream"},
          {"/truncated.css", brotli(std::string(20000, 'x')).substr(0, 10)},
          {"/trailing.css", brotli("body{}") + "garbage"},
      });
  return f;
}

// The expected header comes from the same builder the policy tests check against literals, so the
// tests here look only at which policy and hashes the resolver picks.
std::string page_policy() {
  return policy_header(RELEASE_POLICY, app().table.csp_hashes("/index.html"));
}

TEST(ResolveAsset, PathsThatNameNoFileGetThePageShell) {
  // These fail to name a file in different ways: unknown routes, dot segments, which are not
  // collapsed, broken escapes, which stay as written, and bytes that are not valid UTF-8. The last
  // three are keys in the table, but their streams are corrupt, cut short or followed by extra
  // bytes.
  for (std::string_view path : {"/",
                                "",
                                "/index.html",
                                "/floater",
                                "/floater/",
                                "/auth",
                                "/qc-review",
                                "/assets/missing.js",
                                "/assets/",
                                "//",
                                "/assets/../index.html",
                                "/../../etc/passwd",
                                "/%2e%2e/%2e%2e/etc/passwd",
                                "/index.html/",
                                "/%00",
                                "/assets/app.js%00",
                                "/%zz",
                                "/%",
                                "/%4",
                                "/assets/app%2.js",
                                "/%FF%FE",
                                "/%C0%AF",
                                "/corrupt.js",
                                "/truncated.css",
                                "/trailing.css"}) {
    SCOPED_TRACE(std::string(path));
    auto a = resolve_asset(app().table, path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, PAGE);
    EXPECT_EQ(a->mime, "text/html");
    ASSERT_TRUE(a->csp);
    EXPECT_EQ(*a->csp, page_policy());
  }
}

TEST(ResolveAsset, LiteralNulAndOverlongPathsGetThePageShell) {
  // The explicit length keeps the NUL inside the string: 14 characters of path, the NUL and 4 of
  // .png make 19. The text before the NUL is a real key, so cutting there would serve the script.
  const std::string nul("/assets/app.js\0.png", 19);
  const std::string overlong = "/" + std::string(100000, 'a');
  // Ends in the name of a real file but is 14 characters over MAX_ASSET_PATH, so it has to fall
  // back to the page.
  const std::string long_real = "/" + std::string(MAX_ASSET_PATH, '/') + "assets/app.js";
  for (const std::string& path : {nul, overlong, long_real, std::string(MAX_ASSET_PATH * 3, '%')}) {
    auto a = resolve_asset(app().table, path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, PAGE);
  }
}

TEST(ResolveAsset, CandidateKeysInOrder) {
  struct Case {
    std::string_view path;
    std::string body;
  };
  // A path that is not a key itself is tried with an ending added: /about is served from
  // /about.html and /docs from /docs/index.html. A trailing slash is ignored, a missing leading
  // one is supplied, and query and fragment are dropped. In /%61ssets%2Fapp%2ejs the escapes stand
  // for a, / and the dot, which gives /assets/app.js.
  const Case cases[] = {
      {"/about", "<!DOCTYPE html><html><title>about</title></html>"},
      {"/about/", "<!DOCTYPE html><html><title>about</title></html>"},
      {"/docs", "<html><body>docs</body></html>"},
      {"/docs/", "<html><body>docs</body></html>"},
      {"/docs/index.html", "<html><body>docs</body></html>"},
      {"/assets/app.js", "export const x = 1;\n"},
      {"assets/app.js", "export const x = 1;\n"},
      {"/assets/app.js?v=3#top", "export const x = 1;\n"},
      // Escaped slashes and letters resolve like their decoded form.
      {"/%61ssets%2Fapp%2ejs", "export const x = 1;\n"},
      {"%2Fassets%2Fapp.js", "export const x = 1;\n"},
      {"/caf%C3%A9.js", "cafe()"},
      {"/caf%c3%a9.js", "cafe()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto a = resolve_asset(app().table, c.path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, c.body);
  }
}

TEST(ResolveAsset, ContentTypes) {
  struct Case {
    std::string_view path;
    std::string_view mime;
    bool html;
  };
  // The html flag says whether a policy is expected and cannot be read off the type: README has no
  // extension and is served as text/html, yet gets no policy. /docs gets one although the request
  // has no .html ending, because the file found for it does.
  const Case cases[] = {
      {"/assets/app.js", "text/javascript", false},
      {"/assets/style.css", "text/css", false},
      {"/assets/logo.png", "image/png", false},
      {"/assets/font.woff2", "application/font-woff", false},
      {"/assets/disguised.js", "image/png", false},  // the signature wins
      {"/logo.svg", "image/svg+xml", false},         // no sniffing for svg
      {"/data.json", "application/json", false},
      {"/favicon.ico", "image/vnd.microsoft.icon", false},
      {"/README", "text/html", false},
      {"/about.html", "text/html", true},
      {"/docs", "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto a = resolve_asset(app().table, c.path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mime, c.mime);
    EXPECT_EQ(a->csp.has_value(), c.html);
  }
}

TEST(ResolveAsset, OtherPagesGetTheGlobalHashesOnly) {
  auto a = resolve_asset(app().table, "/about");
  ASSERT_TRUE(a && a->csp);
  // Searching for both hashes as one string checks their order and that nothing stands between
  // them.
  EXPECT_NE(a->csp->find("'sha256-AAAA' 'sha256-BBBB'"), std::string::npos);
  EXPECT_EQ(a->csp->find("'sha256-PAGE'"), std::string::npos);
  EXPECT_NE(page_policy().find("'sha256-AAAA' 'sha256-BBBB' 'sha256-PAGE'"), std::string::npos);
}

TEST(ResolveAsset, FailsOnlyWithoutAPageShell) {
  // The page shell has an entry here, but its bytes do not decode, so there is nothing to fall
  // back to.
  Fixture broken({{"/assets/app.js", "x()"}}, {{"/index.html", "not brotli"}});
  EXPECT_FALSE(resolve_asset(broken.table, "/"));
  EXPECT_FALSE(resolve_asset(broken.table, "/floater"));
  // A file that resolves by itself does not need the page shell.
  EXPECT_TRUE(resolve_asset(broken.table, "/assets/app.js"));
}

TEST(EmbeddedAssets, GetDecodesOrCountsTheEntryMissing) {
  const auto& t = app().table;
  EXPECT_EQ(t.get("/assets/style.css"), "body{margin:0}");
  EXPECT_FALSE(t.get("/corrupt.js"));
  EXPECT_FALSE(t.get("/truncated.css"));
  // The stream itself is complete and would give body{}; the bytes after its end make the whole
  // entry invalid.
  EXPECT_FALSE(t.get("/trailing.css"));
  EXPECT_FALSE(t.get("/nothing"));
  EXPECT_FALSE(t.get("assets/style.css"));  // keys are exact
  // Larger than the working buffers and than the stored stream.
  const std::string big(300000, 'q');
  const std::string stream = brotli(big);
  // 300000 equal bytes shrink to a very short stream, so the decoder has to grow its output far
  // beyond the input size.
  EXPECT_EQ(brotli_decode(stream), big);
  EXPECT_FALSE(brotli_decode(""));
}

TEST(EmbeddedAssets, CspHashesAreTheGlobalsThenThePage) {
  const auto& t = app().table;
  auto page = t.csp_hashes("/index.html");
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].source, "'sha256-AAAA'");
  EXPECT_EQ(page[1].source, "'sha256-BBBB'");
  EXPECT_EQ(page[2].source, "'sha256-PAGE'");
  // This page has no hash list of its own, so only the two globals remain.
  EXPECT_EQ(t.csp_hashes("/about.html").size(), 2u);
}

TEST(PercentDecode, EscapesAndInvalidUtf8) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  // The UTF-8 form of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // The number of replacements follows how far a sequence stays valid. E2 82 is a correct start
  // that merely ends too soon, so it counts once. In ED A0 80 the second byte is already not
  // allowed after ED, so each of the three bytes is replaced by itself. F4 90 80 80 would lie
  // above U+10FFFF and gives four in the same way. Escapes without two hex digits are copied
  // unchanged.
  const Case cases[] = {
      {"/a%2Fb", "/a/b"},
      {"%41%62", "Ab"},
      {"%zz%4%", "%zz%4%"},
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", R},
      {"%E2%82", R},                  // truncated sequence: one replacement
      {"%E2%82%AC", "\xE2\x82\xAC"},  // the euro sign
      {"%ED%A0%80", R + R + R},       // surrogates are not UTF-8
      {"%C0%AF", R + R},              // overlong form
      {"%F4%90%80%80", R + R + R + R},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%00", std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

}  // namespace
}  // namespace quorel::context
