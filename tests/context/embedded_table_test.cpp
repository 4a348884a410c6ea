// The table linked into this build against the files it was generated from, with the hashes
// recomputed here by the system's openssl. dist/ is shared: rebuild before running these when
// the web app was rebuilt since.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "quorel/context/context.hpp"
#include "quorel/context/csp.hpp"
#include "quorel/context/resolver.hpp"

namespace quorel::context {
namespace {

namespace fs = std::filesystem;

// Reads the built web files from disk and uses them as the reference for the asset table linked
// into the test binary. One test compares keys and decoded bytes in both directions. Another
// hashes the scripts with the openssl command, picks the script tags out of the page by text
// search, and from these rebuilds the hash lists and the policy header that the table and
// resolve_asset should give. The last sends every built file through resolve_asset and checks
// body, type and policy. The directory is read afresh by each test, so it must still hold the
// files the table was generated from.
const fs::path SOURCE = QUOREL_ASSET_SOURCE_DIR;

std::string read(const fs::path& p) {
  // Binary mode keeps line endings untouched on every platform, as the comparisons and hashes are
  // over exact bytes.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "'sha256-<base64>'" of the bytes, by openssl; empty when openssl is unavailable.
std::string openssl_source(const std::string& bytes) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's file.
  const fs::path tmp = fs::temp_directory_path() / ("quorel-csp-" + std::to_string(::getpid()));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // openssl opens the file.
  std::ofstream(tmp, std::ios::binary) << bytes;
  const std::string cmd =
      "openssl dgst -sha256 -binary '" + tmp.string() + "' | openssl base64 -A 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  fs::remove(tmp);
  // A SHA-256 digest is 32 bytes, which base64 turns into 44 characters with padding. Any other
  // length means that the pipeline failed.
  if (out.size() != 44) return "";
  return "'sha256-" + out + "'";
}

std::map<std::string, std::string> built_files() {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(SOURCE); it != fs::recursive_directory_iterator();
       ++it) {
    // Only a .vite directory directly under the source is left out. Recursion has to be disabled
    // before the loop's increment, which would otherwise step into it.
    if (it->is_directory() && it.depth() == 0 && it->path().filename() == ".vite") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      files["/" + fs::relative(it->path(), SOURCE).generic_string()] = read(it->path());
    }
  }
  return files;
}

TEST(EmbeddedTable, EveryBuiltFileIsStoredAndDecodesToItsBytes) {
  const auto files = built_files();
  const auto& table = embedded_assets();
  ASSERT_FALSE(files.empty());
  std::set<std::string> keys;
  for (const auto& e : table.assets) keys.insert(std::string(e.path));
  std::set<std::string> names;
  for (const auto& [path, bytes] : files) {
    names.insert(path);
    SCOPED_TRACE(path);
    auto decoded = table.get(path);
    ASSERT_TRUE(decoded);
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole files, some of them
    // binary.
    EXPECT_TRUE(*decoded == bytes) << "decodes to other bytes";
    if (path.ends_with(".woff2")) {
      // Already compressed: kept in uncompressed blocks, a few bytes of framing at most.
      EXPECT_LE(table.find(path)->stored.size(), bytes.size() + 8);
    }
  }
  // The loop showed that each file is in the table; this equality also catches table entries that
  // have no file behind them.
  EXPECT_EQ(keys, names);
  EXPECT_EQ(keys.count("/.vite/manifest.json"), 0u);
}

TEST(EmbeddedTable, HashesAreThoseOfTheScriptsAndTheInlineScripts) {
  // Even empty input has a digest, so an empty result here means that the tool did not run.
  if (openssl_source("").empty()) GTEST_SKIP() << "openssl is not installed";
  const auto files = built_files();
  const auto& table = embedded_assets();

  // A multiset, because two script files with equal bytes give the same hash twice and the table
  // has to list both.
  std::multiset<std::string> scripts;
  for (const auto& [path, bytes] : files) {
    if (path.ends_with(".js")) scripts.insert(openssl_source(bytes));
  }
  std::multiset<std::string> globals;
  for (const auto& h : table.global_hashes) {
    EXPECT_EQ(h.kind, CspHash::Kind::Script);
    // Two quotes, the 7 characters of sha256- and 44 of base64 make 53.
    EXPECT_EQ(h.source.size(), 53u);
    globals.insert(std::string(h.source));
  }
  EXPECT_EQ(globals, scripts);

  // The page shell's scripts, found by plain search: src attributes and inline texts.
  const std::string page = files.at("/index.html");
  std::string lower = page;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  std::vector<std::string> srcs;
  std::vector<std::string> inline_hashes;
  for (size_t at = 0; (at = lower.find('<', at)) != std::string::npos;) {
    if (lower.compare(at, 4, "<!--") == 0) {
      // Script tags inside a comment do not count. If the comment never closes, at becomes npos
      // and the next find ends the loop.
      at = lower.find("-->", at);
      continue;
    }
    // The character after the name must end it, so a longer tag name that merely begins with
    // script is passed over.
    if (lower.compare(at, 7, "<script") != 0 || !std::strchr(" \t\n>", lower[at + 7])) {
      ++at;
      continue;
    }
    const size_t open_end = lower.find('>', at);
    const size_t close = lower.find("</script", open_end);
    ASSERT_NE(close, std::string::npos);
    // Cut from the original page and not from the lowered copy, since asset paths are
    // case-sensitive. The offset 7 is the length of the opening <script.
    const std::string attrs = page.substr(at + 7, open_end - at - 7);
    if (const size_t src = attrs.find("src=\""); src != std::string::npos) {
      srcs.push_back(attrs.substr(src + 5, attrs.find('"', src + 5) - src - 5));
    } else if (close > open_end + 1) {
      // An element with neither src nor text adds no hash.
      inline_hashes.push_back(openssl_source(page.substr(open_end + 1, close - open_end - 1)));
    }
    // Resuming at the closing tag keeps any < inside the script text from being taken for markup.
    at = close;
  }
  // The entry scripts of the page shells come first: the main window's, and the floater's where
  // the build has a page of its own for it.
  std::set<std::string> entries;
  if (!srcs.empty() && files.count(srcs[0])) entries.insert(openssl_source(files.at(srcs[0])));
  if (files.count("/floater.html")) {
    const std::string& floater = files.at("/floater.html");
    const size_t src = floater.find("<script type=\"module\" crossorigin src=\"");
    ASSERT_NE(src, std::string::npos);
    const size_t from = floater.find("src=\"", src) + 5;
    entries.insert(openssl_source(files.at(floater.substr(from, floater.find('"', from) - from))));
  }
  ASSERT_GE(table.global_hashes.size(), entries.size());
  // Compared as sets, so the entry scripts must fill the first places but may come in either
  // order. If both pages load the same script, entries holds one hash and only the first place is
  // checked.
  std::set<std::string> first;
  for (size_t i = 0; i < entries.size(); ++i)
    first.insert(std::string(table.global_hashes[i].source));
  EXPECT_EQ(first, entries);

  std::vector<std::string> expected;
  for (const auto& h : globals) expected.push_back(h);
  auto page_hashes = table.csp_hashes("/index.html");
  std::vector<std::string> got;
  for (const auto& h : page_hashes) got.emplace_back(h.source);
  // The count is asserted first because the next check steps past the globals by iterator. What
  // remains must be the inline hashes in the order of the page.
  ASSERT_EQ(got.size(), table.global_hashes.size() + inline_hashes.size());
  EXPECT_EQ(std::vector<std::string>(got.begin() + table.global_hashes.size(), got.end()),
            inline_hashes);

  // The header of the page shell: the release policy, script-src extended by exactly these.
  std::string joined;
  for (const auto& h : got) joined += " " + h;
  // Drops the final semicolon, which the built header does not have either.
  std::string header(RELEASE_POLICY.substr(0, RELEASE_POLICY.size() - 1));
  const std::string anchor = "'wasm-unsafe-eval'";
  // The anchor is the last source of script-src in the release policy, so the hashes land at the
  // end of that directive.
  header.insert(header.find(anchor) + anchor.size(), joined);
  // The floater's own page shell, where there is one, carries the same inline script.
  const bool own_floater = files.count("/floater.html") > 0;
  for (std::string_view path : {"/", "/index.html", "/auth", "/floater", "/assets/missing.js"}) {
    SCOPED_TRACE(std::string(path));
    auto a = resolve_asset(table, path);
    ASSERT_TRUE(a && a->csp);
    EXPECT_EQ(*a->csp, header);
    EXPECT_EQ(a->mime, "text/html");
    // Only the body may differ for the floater; header and type are expected to be the same for
    // all five paths.
    const bool floater = path == "/floater" && own_floater;
    EXPECT_TRUE(a->body == (floater ? files.at("/floater.html") : page)) << "not the page shell";
  }
}

TEST(EmbeddedTable, BuiltFilesArriveWithTheirTypes) {
  for (const auto& [path, bytes] : built_files()) {
    auto a = resolve_asset(embedded_assets(), path);
    ASSERT_TRUE(a);
    SCOPED_TRACE(path);
    EXPECT_TRUE(a->body == bytes) << "other bytes than the file";
    const std::pair<std::string_view, std::string_view> types[] = {
        {".js", "text/javascript"}, {".css", "text/css"},      {".woff2", "application/font-woff"},
        {".png", "image/png"},      {".svg", "image/svg+xml"}, {".html", "text/html"}};
    for (const auto& [ext, mime] : types) {
      if (path.ends_with(ext)) {
        EXPECT_EQ(a->mime, mime);
      }
    }
    // A policy comes with pages only; scripts, styles, fonts and images are served without one.
    EXPECT_EQ(a->csp.has_value(), path.ends_with(".html"));
  }
}

}  // namespace
}  // namespace quorel::context
