// The one capability of both windows, resolved into the command authority: which facility
// commands ("<facility>.<command>") a window may call, and the URL scopes of the HTTP facility
// and the link opener.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorel/context/url.hpp"
#include "shell/app.hpp"
#include "shell/result.hpp"

namespace quorel::context {

inline constexpr std::string_view APP_ORIGIN = "quorel://localhost";

// One facility command of the shell's catalogue.
struct FacilityCommand {
  std::string_view facility;  // "window"
  std::string_view command;   // "outer_position"
  bool in_default_set = false;
  std::string name() const;  // "window.outer_position"
  // The permissions that would allow it: "window:allow-outer-position" and, when it is in the
  // facility's default set, "window:default".
  std::vector<std::string> permissions() const;
};

// Every facility command the shell knows, granted or not.
const std::vector<FacilityCommand>& facility_catalogue();

// A window-label glob ("*", "?", "[...]"), compiled once.
class WindowPattern {
 public:
  static shell::Result<WindowPattern> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// An entry of a URL scope, matched on the parsed URL: the scheme, and for hierarchical
// entries a host and port (empty host and port 0 match any), with any path. URLs with user
// information never match.
struct UrlScopeEntry {
  std::string scheme;
  bool hierarchical = false;  // "<scheme>://..." rather than "<scheme>:..."
  std::string host;
  uint16_t port = 0;
  std::string pattern;  // as written: "http://127.0.0.1:8003/**", "mailto:*"

  bool matches(const Url& url) const;
};

struct UrlScope {
  std::vector<UrlScopeEntry> allow;
  std::vector<UrlScopeEntry> deny;
  bool allows(std::string_view url) const;
};

// The HTTP scope for an API base URL: both loopback names on port 8003 over plain HTTP and the
// API host over HTTPS. Fails when the base URL has no host.
shell::Result<UrlScope> make_http_scope(std::string_view api_base_url);

// Where the host's stream relay may go: the HTTP scope plus the API base URL's own origin
// (scheme, host and port). The relay is a host command, so the pages' HTTP facility does not get
// it. Fails when the base URL has no host or is not http or https.
shell::Result<UrlScope> make_stream_scope(std::string_view api_base_url);

struct CommandGrant {
  std::optional<uint64_t> scope_id;
  std::vector<WindowPattern> windows;
  std::vector<WindowPattern> webviews;
  bool local = true;  // local pages only
};

// The resolved table.
struct Authority {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;  // empty
  std::map<uint64_t, UrlScope> command_scopes;
  std::map<std::string, UrlScope, std::less<>> global_scopes;  // "opener"

  // Nothing allows the call; a text refuses it.
  std::optional<std::string> decide(std::string_view window_label, std::string_view origin,
                                    std::string_view command) const;
  // The scope of the granted command, if it has one.
  const UrlScope* scope_of(std::string_view command) const;
};

// Resolves the capability; fails when a window pattern or the API base URL does not parse.
shell::Result<std::shared_ptr<const Authority>> resolve_capability(std::string_view api_base_url);

// The API base URL this build was configured with.
std::string_view api_base_url();

// Scope checks of this build, for the shell's HTTP facility and link opener.
bool http_scope_allows(std::string_view url);
bool opener_scope_allows(std::string_view url);
// The stream relay's scope of this build.
bool stream_scope_allows(std::string_view url);

// The authority of this build in the form the shell takes.
shell::CommandAuthority command_authority(std::shared_ptr<const Authority> authority);

}  // namespace quorel::context
