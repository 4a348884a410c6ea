// The grant table, the refusals and the two URL scopes.
#include "quorel/context/capability.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quorel::context {
namespace {

const Authority& authority() {
  static auto a = resolve_capability("https://api.quorel.example/agentic");
  EXPECT_TRUE(a) << a.error();
  return *a.value();
}

// Every command the capability grants: the default sets of the nine core facilities, window
// dragging, the HTTP and opener default sets, and three global-shortcut operations.
const std::set<std::string> GRANTED = {"path.resolve_directory",
                                       "path.resolve",
                                       "path.normalize",
                                       "path.join",
                                       "path.dirname",
                                       "path.extname",
                                       "path.basename",
                                       "path.is_absolute",

                                       "event.listen",
                                       "event.unlisten",
                                       "event.emit",
                                       "event.emit_to",

                                       "window.get_all_windows",
                                       "window.scale_factor",
                                       "window.inner_position",
                                       "window.outer_position",
                                       "window.inner_size",
                                       "window.outer_size",
                                       "window.is_fullscreen",
                                       "window.is_minimized",
                                       "window.is_maximized",
                                       "window.is_focused",
                                       "window.is_decorated",
                                       "window.is_resizable",
                                       "window.is_maximizable",
                                       "window.is_minimizable",
                                       "window.is_closable",
                                       "window.is_visible",
                                       "window.is_enabled",
                                       "window.is_always_on_top",
                                       "window.title",
                                       "window.current_monitor",
                                       "window.primary_monitor",
                                       "window.monitor_from_point",
                                       "window.available_monitors",
                                       "window.cursor_position",
                                       "window.theme",
                                       "window.internal_toggle_maximize",
                                       "window.start_dragging",

                                       "webview.get_all_webviews",
                                       "webview.webview_position",
                                       "webview.webview_size",
                                       "webview.internal_toggle_devtools",

                                       "app.version",
                                       "app.name",
                                       "app.identifier",
                                       "app.bundle_type",
                                       "app.shell_version",
                                       "app.register_listener",
                                       "app.remove_listener",

                                       "image.new",
                                       "image.from_bytes",
                                       "image.from_path",
                                       "image.rgba",
                                       "image.size",

                                       "resources.close",

                                       "menu.new",
                                       "menu.append",
                                       "menu.prepend",
                                       "menu.insert",
                                       "menu.remove",
                                       "menu.remove_at",
                                       "menu.items",
                                       "menu.get",
                                       "menu.popup",
                                       "menu.create_default",
                                       "menu.set_as_app_menu",
                                       "menu.set_as_window_menu",
                                       "menu.text",
                                       "menu.set_text",
                                       "menu.is_enabled",
                                       "menu.set_enabled",
                                       "menu.set_accelerator",
                                       "menu.set_as_windows_menu",
                                       "menu.set_as_help_menu",
                                       "menu.is_checked",
                                       "menu.set_checked",
                                       "menu.set_icon",

                                       "tray.new",
                                       "tray.get_by_id",
                                       "tray.remove_by_id",
                                       "tray.set_icon",
                                       "tray.set_menu",
                                       "tray.set_tooltip",
                                       "tray.set_title",
                                       "tray.set_visible",
                                       "tray.set_temp_dir_path",
                                       "tray.set_icon_as_template",
                                       "tray.set_show_menu_on_left_click",

                                       "http.fetch",
                                       "http.fetch_cancel",
                                       "http.fetch_send",
                                       "http.fetch_read_body",
                                       "http.fetch_cancel_body",

                                       "opener.open_url",
                                       "opener.reveal_item_in_dir",

                                       "global_shortcut.is_registered",
                                       "global_shortcut.register",
                                       "global_shortcut.unregister"};

const std::set<std::string> MUST_REFUSE = {"window.close",
                                           "window.minimize",
                                           "window.set_size",
                                           "window.set_position",
                                           "window.show",
                                           "window.hide",
                                           "window.set_focus",
                                           "window.set_always_on_top",
                                           "window.maximize",
                                           "window.toggle_maximize",
                                           "window.create",
                                           "webview.create_webview_window",
                                           "webview.create_webview",
                                           "webview.set_webview_size",
                                           "app.app_hide",
                                           "app.app_show",
                                           "app.set_app_theme",
                                           "app.remove_data_store",
                                           "app.fetch_data_store_identifiers",
                                           "opener.open_path",
                                           "global_shortcut.register_all",
                                           "global_shortcut.unregister_all"};

TEST(GrantTable, MainAndFloaterGetExactlyTheGrants) {
  const auto& a = authority();
  std::set<std::string> allowed;
  for (const auto& [name, grants] : a.allowed) allowed.insert(name);
  EXPECT_EQ(allowed, GRANTED);
  for (const auto& c : MUST_REFUSE) EXPECT_FALSE(a.allowed.count(c)) << c;
  EXPECT_TRUE(a.denied.empty());
  for (const auto& c : facility_catalogue()) {
    const std::string name = c.name();
    // Every setter and action of a window or web view needs a permission nobody has.
    if ((c.facility == "window" || c.facility == "webview") &&
        (c.command.starts_with("set_") || c.command.starts_with("create"))) {
      EXPECT_FALSE(a.allowed.count(name)) << name;
    }
    const bool granted = a.allowed.count(name) > 0;
    for (std::string_view w : {"main", "floater"}) {
      EXPECT_EQ(!a.decide(w, APP_ORIGIN, name), granted) << w << " " << name;
    }
  }
  for (const auto& [name, grants] : a.allowed) {
    ASSERT_EQ(grants.size(), 1u) << name;
    ASSERT_EQ(grants[0].windows.size(), 2u);
    EXPECT_EQ(grants[0].windows[0].text(), "floater");
    EXPECT_EQ(grants[0].windows[1].text(), "main");
    EXPECT_TRUE(grants[0].webviews.empty());
  }
}

TEST(GrantTable, OtherWindowsAndOriginsGetNothing) {
  const auto& a = authority();
  for (const auto& c : facility_catalogue()) {
    for (std::string_view w : {"probe", "Main", "main ", "floater2", "", "mainfloater"}) {
      EXPECT_TRUE(a.decide(w, APP_ORIGIN, c.name())) << w << " " << c.name();
    }
    for (std::string_view o :
         {"https://evil.example", "quorel://localhost.evil", "", "quorel://localhost/",
          "http://localhost:5173", "QUOREL://localhost"}) {
      EXPECT_TRUE(a.decide("main", o, c.name())) << o << " " << c.name();
    }
  }
}

TEST(GrantTable, RefusalTexts) {
  const auto& a = authority();
  EXPECT_EQ(a.decide("floater", APP_ORIGIN, "window.close"),
            "window.close not allowed. Permissions associated with this command: "
            "window:allow-close");
  EXPECT_EQ(a.decide("probe", APP_ORIGIN, "event.emit"),
            "event.emit not allowed. Permissions associated with this command: "
            "event:allow-emit, event:default");
  EXPECT_EQ(a.decide("main", APP_ORIGIN, "global_shortcut.unregister_all"),
            "global_shortcut.unregister_all not allowed. Permissions associated with this "
            "command: global-shortcut:allow-unregister-all");
  EXPECT_EQ(a.decide("main", APP_ORIGIN, "window.fly"),
            "window.fly not allowed. Command not found");
}

TEST(GrantTable, HttpCommandsCarryTheirOwnScopeIdsAndTheOpenerAGlobalScope) {
  const auto& a = authority();
  const char* order[] = {"http.fetch", "http.fetch_cancel", "http.fetch_send",
                         "http.fetch_read_body", "http.fetch_cancel_body"};
  for (uint64_t id = 1; id <= 5; ++id) {
    const auto& g = a.allowed.at(order[id - 1]);
    EXPECT_EQ(g[0].scope_id, id) << order[id - 1];
    ASSERT_TRUE(a.command_scopes.count(id));
    EXPECT_EQ(a.command_scopes.at(id).allow.size(), 3u);
    EXPECT_TRUE(a.command_scopes.at(id).deny.empty());
  }
  EXPECT_EQ(a.command_scopes.size(), 5u);
  EXPECT_FALSE(a.allowed.at("event.emit")[0].scope_id);
  ASSERT_EQ(a.global_scopes.size(), 1u);
  std::vector<std::string> patterns;
  for (const auto& e : a.global_scopes.at("opener").allow) patterns.push_back(e.pattern);
  EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  std::vector<std::string> http;
  for (const auto& e : a.command_scopes.at(1).allow) http.push_back(e.pattern);
  EXPECT_EQ(http, (std::vector<std::string>{"http://127.0.0.1:8003/**", "http://localhost:8003/**",
                                            "https://api.quorel.example/**"}));
}

TEST(HttpScope, MatchesParsedUrls) {
  const UrlScope* s = authority().scope_of("http.fetch");
  ASSERT_TRUE(s);
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8003/", true},
      {"http://127.0.0.1:8003", true},
      {"http://127.0.0.1:8003/agentic/api/v5/reports?x=1#y", true},
      {"http://localhost:8003/agentic", true},
      {"HTTP://LocalHost:8003/a", true},
      {"https://api.quorel.example/agentic/x", true},
      {"https://api.quorel.example:443/x", true},
      {"http://api.quorel.example/agentic", false},  // only HTTPS to the API host
      {"https://api.quorel.example:8443/x", false},
      {"https://127.0.0.1:8003/", false},
      {"http://127.0.0.1:8004/", false},
      {"http://localhost:8004/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:8003@evil.example/", false},
      {"http://evil.example@127.0.0.1:8003/", false},
      {"http://user:pw@localhost:8003/", false},
      {"http://127.0.0.1:8003\\@evil.example/", false},
      {"http://127.0.0.1:8003.evil.example/", false},
      {"http://localhost.:8003/", false},
      {"http://127.0.0.1:08003x/", false},
      {"http://127.0.0.1:99999/", false},
      {"http://%6c%6fcalhost:8003/", false},
      {" http://localhost:8003/", false},
      {"http://localhost:8003/\n", false},
      {"https://api.quorel.example.evil.example/", false},
      {"https://evil.example/?u=https://api.quorel.example/", false},
      {"ws://localhost:8003/", false},
      {"file:///etc/passwd", false},
      {"http:localhost:8003/", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(s->allows(c.url), c.allowed) << c.url;
}

TEST(HttpScope, ThisBuildUsesItsApiBaseUrl) {
  EXPECT_TRUE(http_scope_allows("http://127.0.0.1:8003/agentic/health"));
  EXPECT_TRUE(http_scope_allows("http://localhost:8003/agentic"));
  EXPECT_FALSE(http_scope_allows("http://127.0.0.1:8003@evil.example/"));
  EXPECT_FALSE(http_scope_allows("https://127.0.0.1:8003/"));
  const auto base = parse_url(api_base_url());
  ASSERT_TRUE(base);
  EXPECT_TRUE(http_scope_allows("https://" + base->host + "/any/path"));
  EXPECT_FALSE(http_scope_allows("http://" + base->host + ":8004/"));
  EXPECT_FALSE(make_http_scope("not a url"));
  EXPECT_FALSE(resolve_capability("/agentic"));
}

// The relay reaches the back-end at the address the build names, whatever its port or scheme;
// the pages' HTTP facility keeps its narrower scope (the table above).
TEST(StreamScope, AddsTheApiBaseUrlsOwnOrigin) {
  struct Case {
    std::string_view base;
    std::vector<std::string_view> allowed;
    std::vector<std::string_view> refused;
  };
  const Case cases[] = {
      {"https://reports.hospital.example/agentic",
       {"https://reports.hospital.example/agentic/api/v5/generate-report-stream",
        "https://reports.hospital.example:443/agentic/x", "http://127.0.0.1:8003/agentic/s",
        "http://localhost:8003/s"},
       {"http://reports.hospital.example/agentic/s", "https://reports.hospital.example:8443/s",
        "https://other.hospital.example/s", "https://reports.hospital.example.evil.example/s",
        "https://user@reports.hospital.example/s", "http://127.0.0.1:8004/s"}},
      {"https://reports.hospital.example:8443/agentic",
       {"https://reports.hospital.example:8443/agentic/api/v5/qc-review/edit-report-stream",
        "https://reports.hospital.example/agentic/s"},
       {"https://reports.hospital.example:8444/agentic/s",
        "http://reports.hospital.example:8443/agentic/s", "https://other.example:8443/s",
        "https://user:pw@reports.hospital.example:8443/s"}},
      {"http://pacs-ai.local/agentic",
       {"http://pacs-ai.local/agentic/api/v5/generate-report-stream",
        "http://pacs-ai.local:80/agentic/s", "https://pacs-ai.local/agentic/s"},
       {"http://pacs-ai.local:8080/s", "http://pacs-ai.local.evil.example/s",
        "ws://pacs-ai.local/s"}},
      {"http://127.0.0.1:8123/agentic",
       {"http://127.0.0.1:8123/agentic/api/v5/generate-report-stream",
        "http://127.0.0.1:8003/agentic/s"},
       {"http://127.0.0.1:8124/s", "http://localhost:8123/s", "https://127.0.0.1:8123/s",
        "http://127.0.0.1:8123@evil.example/s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const auto streams = make_stream_scope(c.base);
    ASSERT_TRUE(streams) << streams.error();
    for (auto url : c.allowed) EXPECT_TRUE(streams.value().allows(url)) << url;
    for (auto url : c.refused) EXPECT_FALSE(streams.value().allows(url)) << url;
  }
  // The pages' facility does not gain the base's own port or plain http.
  const auto pages = make_http_scope("https://reports.hospital.example:8443/agentic");
  ASSERT_TRUE(pages);
  EXPECT_FALSE(pages.value().allows("https://reports.hospital.example:8443/agentic/s"));
  for (auto base : {"/agentic", "ftp://files.example/agentic", "http://host.example:0/agentic"}) {
    EXPECT_FALSE(make_stream_scope(base)) << base;
  }
}

TEST(StreamScope, ThisBuildStreamsFromItsOwnBaseUrl) {
  const std::string base(api_base_url());
  EXPECT_TRUE(stream_scope_allows(base + "/api/v5/generate-report-stream"));
  EXPECT_TRUE(stream_scope_allows("http://127.0.0.1:8003/agentic/s"));
  EXPECT_FALSE(stream_scope_allows("http://127.0.0.1:8004/agentic/s"));
  EXPECT_FALSE(stream_scope_allows("https://evil.example/agentic/s"));
}

TEST(OpenerScope, OnlyMailTelAndWebLinksOpen) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/page", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+15555550100", true},
      {"HTTPS://example.org/", true},
      {"file:///etc/passwd", false},
      {"quorel://localhost/", false},
      {"javascript:alert(1)", false},
      {"custom-app://open", false},
      {"ftp://example.org/", false},
      {"https:example.org", false},
      {"https://", false},
      {"https://user@example.org/", false},
      {" https://example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_scope_allows(c.url), c.allowed) << c.url;
}

TEST(WindowPattern, CompilesGlobs) {
  EXPECT_FALSE(WindowPattern::compile(""));
  EXPECT_FALSE(WindowPattern::compile("main[ab"));
  struct Case {
    std::string_view pattern, label;
    bool hit;
  };
  const Case cases[] = {{"main", "main", true},      {"main", "main2", false},
                        {"*", "anything", true},     {"ma?n", "main", true},
                        {"float*", "floater", true}, {"float*", "main", false},
                        {"[fm]*", "main", true},     {"[!fm]*", "main", false}};
  for (const auto& c : cases) {
    auto p = WindowPattern::compile(c.pattern);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.value().matches(c.label), c.hit) << c.pattern << " " << c.label;
  }
}

}  // namespace
}  // namespace quorel::context
