/*
 * Turns a fixed table of shell commands and a short list of grants into an Authority that says
 * whether a window and origin may run a command, and which URLs it may reach. resolve_capability
 * first builds the HTTP scope from the API base URL, then walks the table in order, adding one
 * grant per permitted command and numbering the HTTP scopes as it goes. Callers ask either through
 * the function that command_authority returns or through the three *_scope_allows checks, which
 * work on values built once on first use and then shared. What is not granted is refused, and a
 * base URL that yields no scope makes those checks answer false.
 */
#include "quorel/context/capability.hpp"

#include <algorithm>

#include "quorel/context/windows.hpp"

namespace quorel::context {
namespace {

#ifndef QUOREL_API_BASE_URL
// Used when the build sets no address of its own. Only the scheme, host and port matter to the
// scopes below; the path is ignored.
#define QUOREL_API_BASE_URL "http://localhost:8003/agentic"
#endif

constexpr bool D = true;   // in the facility's default set
constexpr bool N = false;  // only by its own permission

// The shell's facilities and their commands. The default sets hold the getters and the
// harmless operations; setters and actions need their own permission.
const FacilityCommand CATALOGUE[] = {
    {"path", "resolve_directory", D},
    {"path", "resolve", D},
    {"path", "normalize", D},
    {"path", "join", D},
    {"path", "dirname", D},
    {"path", "extname", D},
    {"path", "basename", D},
    {"path", "is_absolute", D},

    {"event", "listen", D},
    {"event", "unlisten", D},
    {"event", "emit", D},
    {"event", "emit_to", D},

    {"window", "get_all_windows", D},
    {"window", "scale_factor", D},
    {"window", "inner_position", D},
    {"window", "outer_position", D},
    {"window", "inner_size", D},
    {"window", "outer_size", D},
    {"window", "is_fullscreen", D},
    {"window", "is_minimized", D},
    {"window", "is_maximized", D},
    {"window", "is_focused", D},
    {"window", "is_decorated", D},
    {"window", "is_resizable", D},
    {"window", "is_maximizable", D},
    {"window", "is_minimizable", D},
    {"window", "is_closable", D},
    {"window", "is_visible", D},
    {"window", "is_enabled", D},
    {"window", "is_always_on_top", D},
    {"window", "title", D},
    {"window", "current_monitor", D},
    {"window", "primary_monitor", D},
    {"window", "monitor_from_point", D},
    {"window", "available_monitors", D},
    {"window", "cursor_position", D},
    {"window", "theme", D},
    {"window", "internal_toggle_maximize", D},
    {"window", "create", N},
    {"window", "center", N},
    {"window", "request_user_attention", N},
    {"window", "set_enabled", N},
    {"window", "set_resizable", N},
    {"window", "set_maximizable", N},
    {"window", "set_minimizable", N},
    {"window", "set_closable", N},
    {"window", "set_title", N},
    {"window", "maximize", N},
    {"window", "unmaximize", N},
    {"window", "toggle_maximize", N},
    {"window", "minimize", N},
    {"window", "unminimize", N},
    {"window", "show", N},
    {"window", "hide", N},
    {"window", "close", N},
    {"window", "destroy", N},
    {"window", "set_decorations", N},
    {"window", "set_shadow", N},
    {"window", "set_effects", N},
    {"window", "set_always_on_top", N},
    {"window", "set_always_on_bottom", N},
    {"window", "set_visible_on_all_workspaces", N},
    {"window", "set_content_protected", N},
    {"window", "set_size", N},
    {"window", "set_min_size", N},
    {"window", "set_max_size", N},
    {"window", "set_size_constraints", N},
    {"window", "set_position", N},
    {"window", "set_fullscreen", N},
    {"window", "set_focus", N},
    {"window", "set_skip_taskbar", N},
    {"window", "set_cursor_grab", N},
    {"window", "set_cursor_visible", N},
    {"window", "set_cursor_icon", N},
    {"window", "set_cursor_position", N},
    {"window", "set_ignore_cursor_events", N},
    {"window", "start_dragging", N},
    {"window", "start_resize_dragging", N},
    {"window", "set_progress_bar", N},
    {"window", "set_badge_count", N},
    {"window", "set_badge_label", N},
    {"window", "set_overlay_icon", N},
    {"window", "set_icon", N},
    {"window", "set_title_bar_style", N},
    {"window", "set_theme", N},
    {"window", "set_background_color", N},

    {"webview", "get_all_webviews", D},
    {"webview", "webview_position", D},
    {"webview", "webview_size", D},
    {"webview", "internal_toggle_devtools", D},
    {"webview", "create_webview", N},
    {"webview", "create_webview_window", N},
    {"webview", "webview_close", N},
    {"webview", "set_webview_size", N},
    {"webview", "set_webview_position", N},
    {"webview", "set_webview_focus", N},
    {"webview", "set_webview_zoom", N},
    {"webview", "webview_hide", N},
    {"webview", "webview_show", N},
    {"webview", "print", N},
    {"webview", "reparent", N},
    {"webview", "clear_all_browsing_data", N},
    {"webview", "set_webview_background_color", N},

    {"app", "version", D},
    {"app", "name", D},
    {"app", "identifier", D},
    {"app", "bundle_type", D},
    {"app", "shell_version", D},
    {"app", "register_listener", D},
    {"app", "remove_listener", D},
    {"app", "app_show", N},
    {"app", "app_hide", N},
    {"app", "set_app_theme", N},
    {"app", "fetch_data_store_identifiers", N},
    {"app", "remove_data_store", N},
    {"app", "default_window_icon", N},

    {"image", "new", D},
    {"image", "from_bytes", D},
    {"image", "from_path", D},
    {"image", "rgba", D},
    {"image", "size", D},

    {"resources", "close", D},

    {"menu", "new", D},
    {"menu", "append", D},
    {"menu", "prepend", D},
    {"menu", "insert", D},
    {"menu", "remove", D},
    {"menu", "remove_at", D},
    {"menu", "items", D},
    {"menu", "get", D},
    {"menu", "popup", D},
    {"menu", "create_default", D},
    {"menu", "set_as_app_menu", D},
    {"menu", "set_as_window_menu", D},
    {"menu", "text", D},
    {"menu", "set_text", D},
    {"menu", "is_enabled", D},
    {"menu", "set_enabled", D},
    {"menu", "set_accelerator", D},
    {"menu", "set_as_windows_menu", D},
    {"menu", "set_as_help_menu", D},
    {"menu", "is_checked", D},
    {"menu", "set_checked", D},
    {"menu", "set_icon", D},

    {"tray", "new", D},
    {"tray", "get_by_id", D},
    {"tray", "remove_by_id", D},
    {"tray", "set_icon", D},
    {"tray", "set_menu", D},
    {"tray", "set_tooltip", D},
    {"tray", "set_title", D},
    {"tray", "set_visible", D},
    {"tray", "set_temp_dir_path", D},
    {"tray", "set_icon_as_template", D},
    {"tray", "set_show_menu_on_left_click", D},

    // The order of the set gives the scope ids 1 to 5.
    {"http", "fetch", D},
    {"http", "fetch_cancel", D},
    {"http", "fetch_send", D},
    {"http", "fetch_read_body", D},
    {"http", "fetch_cancel_body", D},

    {"opener", "open_url", D},
    {"opener", "reveal_item_in_dir", D},
    {"opener", "open_path", N},

    {"global_shortcut", "register", N},
    {"global_shortcut", "register_all", N},
    {"global_shortcut", "unregister", N},
    {"global_shortcut", "unregister_all", N},
    {"global_shortcut", "is_registered", N},
};

// What the capability grants: the default sets of these facilities, and single permissions.
constexpr std::string_view DEFAULT_SETS[] = {"path", "event", "window",    "webview",
                                             "app",  "image", "resources", "menu",
                                             "tray", "http",  "opener"};
// Full names as FacilityCommand::name() writes them, with a dot and underscores, not the
// kebab-case permission names. A name equal to no table row grants nothing and reports no error.
constexpr std::string_view SINGLE_GRANTS[] = {
    "window.start_dragging", "global_shortcut.is_registered", "global_shortcut.register",
    "global_shortcut.unregister"};
constexpr std::string_view GRANTED_WINDOWS[] = {FLOATER_LABEL, MAIN_LABEL};

// Permission names use hyphens where commands use underscores: "set_webview_zoom" becomes
// "set-webview-zoom".
std::string kebab(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Matches the whole of s against p, where * is any run, ? one character and [..] a class. It goes
// back only to the latest *, which suffices, so no recursion is needed. For "m*n" and "main": *
// first takes nothing, n fails on a and on i, each time * takes one more character, then n meets n
// and both ends are reached.
bool glob_match(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  // Tests c against the class that opens at p[at] and sets next to the position after its ]. For
  // "[a-c]" at 0 the range is read at 1, the loop stops on the ] at 4 and next is 5. next is also
  // written on a miss, so it may be used only after a hit.
  const auto class_match = [&](size_t at, char c, size_t& next) {
    size_t i = at + 1;
    bool negate = i < p.size() && p[i] == '!';
    if (negate) ++i;
    bool hit = false;
    // A ] in first place is a member of the class, not its end, so "[]]" matches a single ].
    const size_t first = i;
    for (; i < p.size() && (p[i] != ']' || i == first); ++i) {
      // A hyphen makes a range only with a member after it: in "[a-]" both a and - stand for
      // themselves.
      if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
        hit |= c >= p[i] && c <= p[i + 2];
        i += 2;
      } else {
        hit |= c == p[i];
      }
    }
    next = i + 1;
    return hit != negate;
  };
  while (si < s.size()) {
    size_t next = 0;
    if (pi < p.size() && p[pi] == '*') {
      // Remembers the star and the label position where its run begins. The run starts empty and
      // grows only when a later part of the pattern fails. Testing for * first keeps a literal *
      // in the label from using up the pattern's star.
      star = pi++;
      mark = si;
    } else if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '[' && class_match(pi, s[si], next)) {
      pi = next;
      ++si;
    } else if (pi < p.size() && p[pi] != '[' && p[pi] == s[si]) {
      // The condition leaves out [, so a class that has just failed cannot match a literal [ in
      // the label instead.
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: let the star take one more character and retry the pattern from
      // just behind it. mark only grows, so the loop ends.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Stars left over match nothing and were skipped; anything else left means the label was too
  // short.
  return pi == p.size();
}

UrlScopeEntry origin_entry(std::string scheme, std::string host, uint16_t port) {
  UrlScopeEntry e;
  e.scheme = std::move(scheme);
  e.hierarchical = true;
  e.host = std::move(host);
  e.port = port;
  const bool default_port =
      (e.scheme == "http" && port == 80) || (e.scheme == "https" && port == 443);
  e.pattern = e.scheme + "://" + e.host + (default_port ? "" : ":" + std::to_string(port)) + "/**";
  return e;
}

// What may be handed to the system's opener: mail and telephone addresses, and web addresses on
// any host. The web entries set no host, which matches() takes as any host, but being hierarchical
// they still need one in the URL.
UrlScope opener_scope() {
  UrlScope s;
  for (std::string_view scheme : {"mailto", "tel"}) {
    UrlScopeEntry e;
    e.scheme = std::string(scheme);
    e.pattern = e.scheme + ":*";
    s.allow.push_back(e);
  }
  for (std::string_view scheme : {"http", "https"}) {
    UrlScopeEntry e;
    e.scheme = std::string(scheme);
    e.hierarchical = true;
    e.pattern = e.scheme + "://*";
    s.allow.push_back(e);
  }
  return s;
}

// The error text is dropped here; callers see only a null pointer and must check for it.
std::shared_ptr<const Authority> build_authority() {
  auto resolved = resolve_capability(api_base_url());
  return resolved ? resolved.value() : nullptr;
}

// Built on the first call and kept until the program ends, a failure included: a null result is
// not tried again.
const Authority* this_build() {
  static const std::shared_ptr<const Authority> authority = build_authority();
  return authority.get();
}

}  // namespace

std::string FacilityCommand::name() const {
  return std::string(facility) + "." + std::string(command);
}

// The permissions that would allow this command, its own first: http.fetch_send gives
// "http:allow-fetch-send" and "http:default", global_shortcut.register only
// "global-shortcut:allow-register".
std::vector<std::string> FacilityCommand::permissions() const {
  std::vector<std::string> out{kebab(facility) + ":allow-" + kebab(command)};
  if (in_default_set) out.push_back(kebab(facility) + ":default");
  return out;
}

const std::vector<FacilityCommand>& facility_catalogue() {
  static const std::vector<FacilityCommand> catalogue(std::begin(CATALOGUE), std::end(CATALOGUE));
  return catalogue;
}

// Checks the pattern once, so that matches() has no error to report. Only an empty pattern or a
// class without its ] is refused.
shell::Result<WindowPattern> WindowPattern::compile(std::string_view pattern) {
  if (pattern.empty()) return shell::err("empty window pattern");
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    // The search starts one past the first member, since a ] there is a literal: "[]" is unclosed,
    // "[]]" is a class.
    const size_t close = pattern.find(']', i + 2);
    if (close == std::string_view::npos) {
      return shell::err("window pattern \"" + std::string(pattern) + "\": unclosed [");
    }
    // Go on behind the class, so that a [ among its members is not taken for the start of another.
    i = close;
  }
  WindowPattern p;
  p.text_ = std::string(pattern);
  return p;
}

bool WindowPattern::matches(std::string_view label) const { return glob_match(text_, label); }

// Every test must pass. An empty host or port 0 in the entry leaves that part open. Scheme and
// host are compared character by character, so the entry must be spelled as parse_url returns
// them.
bool UrlScopeEntry::matches(const Url& url) const {
  if (url.scheme != scheme || url.has_userinfo) return false;
  if (!hierarchical) return !url.has_authority;
  if (!url.has_authority || url.host.empty()) return false;
  if (!host.empty() && url.host != host) return false;
  if (port != 0 && url.effective_port() != port) return false;
  return true;  // entries are written "<origin>/**": any path
}

// Text that does not parse is refused, a deny entry wins over any allow entry, and an empty allow
// list permits nothing.
bool UrlScope::allows(std::string_view text) const {
  const auto url = parse_url(text);
  if (!url) return false;
  const auto hit = [&](const UrlScopeEntry& e) { return e.matches(*url); };
  if (std::any_of(deny.begin(), deny.end(), hit)) return false;
  return std::any_of(allow.begin(), allow.end(), hit);
}

shell::Result<UrlScope> make_http_scope(std::string_view api_base_url) {
  const auto base = parse_url(api_base_url);
  if (!base || !base->has_authority || base->host.empty()) {
    return shell::err("API base URL \"" + std::string(api_base_url) + "\" has no host");
  }
  UrlScope s;
  s.allow.push_back(origin_entry("http", "127.0.0.1", 8003));
  s.allow.push_back(origin_entry("http", "localhost", 8003));
  s.allow.push_back(origin_entry("https", base->host, 443));
  return s;
}

shell::Result<UrlScope> make_stream_scope(std::string_view api_base_url) {
  auto s = make_http_scope(api_base_url);
  if (!s) return s;
  // Needs no check before use: make_http_scope has already failed if this text does not parse.
  const auto base = parse_url(api_base_url);
  // Port 0 would match every port.
  if ((base->scheme != "http" && base->scheme != "https") || base->effective_port() == 0) {
    return shell::err("API base URL \"" + std::string(api_base_url) +
                      "\" is not an http or https origin");
  }
  // The back-end as the build names it: an on-site http host or an https port of its own.
  s.value().allow.push_back(origin_entry(base->scheme, base->host, *base->effective_port()));
  return s;
}

// An empty optional means permitted; a string is the refusal to show the caller.
std::optional<std::string> Authority::decide(std::string_view window_label, std::string_view origin,
                                             std::string_view command) const {
  auto it = allowed.find(command);
  // The origin must equal the app's own exactly; from any other, even a granted command is
  // refused.
  if (it != allowed.end() && origin == APP_ORIGIN) {
    for (const auto& g : it->second) {
      if (!g.local) continue;
      if (std::any_of(g.windows.begin(), g.windows.end(),
                      [&](const WindowPattern& p) { return p.matches(window_label); })) {
        return std::nullopt;
      }
    }
  }
  // Also reached when the command is granted but the window or origin is wrong. For
  // window.set_title the text is "window.set_title not allowed. Permissions associated with this
  // command: window:allow-set-title".
  std::string text = std::string(command) + " not allowed.";
  const auto& cat = facility_catalogue();
  auto known = std::find_if(cat.begin(), cat.end(),
                            [&](const FacilityCommand& c) { return c.name() == command; });
  if (known == cat.end()) return text + " Command not found";
  text += " Permissions associated with this command: ";
  const auto perms = known->permissions();
  for (size_t i = 0; i < perms.size(); ++i) text += (i ? ", " : "") + perms[i];
  return text;
}

// The scope of the first grant that has one. Null means either that the command is not granted or
// that it has no URL scope. The pointer is into this Authority and must not outlive it.
const UrlScope* Authority::scope_of(std::string_view command) const {
  auto it = allowed.find(command);
  if (it == allowed.end()) return nullptr;
  for (const auto& g : it->second) {
    if (!g.scope_id) continue;
    auto s = command_scopes.find(*g.scope_id);
    if (s != command_scopes.end()) return &s->second;
  }
  return nullptr;
}

shell::Result<std::shared_ptr<const Authority>> resolve_capability(std::string_view api_base_url) {
  auto http = make_http_scope(api_base_url);
  if (!http) return shell::err(http.error());
  auto a = std::make_shared<Authority>();
  uint64_t next_scope = 1;
  // Adds one grant for a command, open to both windows. Repeated grants of a command pile up in
  // its list, and decide() needs just one that fits.
  const auto grant = [&](const FacilityCommand& c) -> shell::Result<void> {
    CommandGrant g;
    for (std::string_view w : GRANTED_WINDOWS) {
      auto p = WindowPattern::compile(w);
      if (!p) return shell::err(p.error());
      g.windows.push_back(std::move(p.value()));
    }
    if (c.facility == "http") {
      // Each HTTP command gets its own id and its own copy of the scope, in table order: fetch 1,
      // fetch_cancel 2, up to fetch_cancel_body 5. Reordering those rows changes the ids.
      g.scope_id = next_scope;
      a->command_scopes[next_scope++] = http.value();
    }
    a->allowed[c.name()].push_back(std::move(g));
    return {};
  };
  for (std::string_view set : DEFAULT_SETS) {
    for (const auto& c : facility_catalogue()) {
      if (c.facility != set || !c.in_default_set) continue;
      if (auto r = grant(c); !r) return shell::err(r.error());
    }
  }
  // Here in_default_set is not consulted, which is how window.start_dragging is granted although
  // its set leaves it out.
  for (std::string_view name : SINGLE_GRANTS) {
    for (const auto& c : facility_catalogue()) {
      if (c.name() != name) continue;
      if (auto r = grant(c); !r) return shell::err(r.error());
    }
  }
  // Stored by facility, not by command, so scope_of() does not find it; opener_scope_allows reads
  // it directly.
  a->global_scopes.emplace("opener", opener_scope());
  return std::shared_ptr<const Authority>(std::move(a));
}

std::string_view api_base_url() { return QUOREL_API_BASE_URL; }

// Asking for http.fetch alone is enough, since all the HTTP commands hold equal copies of the
// scope.
bool http_scope_allows(std::string_view url) {
  const Authority* a = this_build();
  if (!a) return false;
  const UrlScope* s = a->scope_of("http.fetch");
  return s && s->allows(url);
}

// This wider scope is not part of the Authority, so page commands checked through scope_of() do
// not gain the extra origin. It is built once, and a failure is kept as an empty optional that
// refuses every URL.
bool stream_scope_allows(std::string_view url) {
  static const std::optional<UrlScope> scope = []() -> std::optional<UrlScope> {
    auto s = make_stream_scope(api_base_url());
    if (!s) return std::nullopt;
    return std::move(s.value());
  }();
  return scope && scope->allows(url);
}

bool opener_scope_allows(std::string_view url) {
  const Authority* a = this_build();
  if (!a) return false;
  auto it = a->global_scopes.find("opener");
  return it != a->global_scopes.end() && it->second.allows(url);
}

// The returned function shares ownership, so the Authority lives as long as any copy of it. It is
// used without a null check: pass the pointer of a successful resolve_capability.
shell::CommandAuthority command_authority(std::shared_ptr<const Authority> authority) {
  return [authority = std::move(authority)](const std::string& window, const std::string& origin,
                                            const std::string& command) {
    return authority->decide(window, origin, command);
  };
}

}  // namespace quorel::context
