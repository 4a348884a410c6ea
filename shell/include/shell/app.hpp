// The application: one event loop on the main thread, windows by label, events to every
// window, commands from pages. The host codes against this header only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/channel.hpp"
#include "shell/hotkey.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace shell {

using json = nlohmann::ordered_json;

// Answers one page call exactly once; later answers are dropped. Usable from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  void resolve(json value);
  void reject(std::string error);
  bool answered() const { return answered_.load(); }

 protected:
  virtual void resolve_impl(json value) = 0;
  virtual void reject_impl(std::string error) = 0;

 private:
  std::atomic<bool> answered_{false};
};
using ResponderPtr = std::shared_ptr<Responder>;

class App;

// One incoming call of a program command. Delivered on the main thread.
struct Invoke {
  App* app = nullptr;
  std::string command;
  json args = json::object();
  WindowPtr window;  // the window of the calling web view
  ResponderPtr responder;
  // Turns a page's channel reference into a channel bound to the calling web view.
  std::function<Result<ChannelPtr>(const json& ref)> channel;
};

// Returns whether the call was taken; an untaken call is refused with "Command X not found".
using InvokeHandler = std::function<bool(Invoke&)>;
using SetupHook = std::function<void(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, const WindowEvent&)>;
using ShortcutHandler = std::function<void(App&, const Hotkey&, ShortcutState)>;

// One answer of the asset provider for a request path under the app origin.
struct Asset {
  std::string mime;
  std::string body;
  std::optional<std::string> csp;  // Content-Security-Policy header, HTML only
};

// Decides a facility command ("event.emit", "window.outer_position", ...) for a window and
// origin: nullopt allows it, a text refuses it with that text.
using CommandAuthority = std::function<std::optional<std::string>(
    const std::string& window_label, const std::string& origin, const std::string& command)>;

// What the application context hands to the shell at build time.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  // The app's pages are served under <scheme>://localhost, the one origin allowed to call.
  std::string scheme;
  // Appended to the web view's user agent (with a space) when not empty.
  std::string user_agent_token;
  std::vector<WindowConfig> windows;
  std::function<std::optional<Asset>(std::string_view path)> assets;
  // Scripts injected at document start into every page, in order: the page library's core
  // first, then the facilities' scripts.
  std::vector<std::string> init_scripts;
  CommandAuthority authority;  // empty: every facility command of the app origin is allowed
  // URL scopes of the opener and the HTTP bridge; empty allows all.
  std::function<bool(std::string_view url)> opener_scope;
  std::function<bool(std::string_view url)> http_scope;
  Icon default_icon;
};

// Settings the program gives the builder, in the order it fills them.
struct Settings {
  bool opener = false;
  bool http = false;
  bool global_shortcut = false;
  ShortcutHandler shortcut_handler;
  SetupHook setup;
  WindowEventHandler window_event;
  InvokeHandler invoke;
  // Backend options that come from the command line (data directory, automation).
  std::string data_dir;
  bool automation = false;
  // Test and measurement switches: a preset answer to the microphone question (true: allow),
  // capture devices that need no sound hardware, a "load-finished <url>" line per page load.
  std::optional<bool> media_permission;
  bool mock_capture = false;
  bool report_load = false;
};

class App {
 public:
  virtual ~App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  WindowPtr get_window(const std::string& label) const { return get_window_impl(label); }
  std::vector<WindowPtr> windows() const { return windows_impl(); }
  // Builds a window with its web view; from any thread.
  Result<WindowPtr> create_window(const WindowConfig& c) { return create_window_impl(c); }
  // Emits to every window; from any thread.
  Result<void> emit(const std::string& event, const json& payload) {
    return emit_impl(event, payload);
  }
  Result<std::optional<Monitor>> primary_monitor() const { return primary_monitor_impl(); }
  Result<std::vector<Monitor>> available_monitors() const { return available_monitors_impl(); }
  // The pointer on the desktop.
  Result<PhysicalPosition> cursor_position() const { return cursor_position_impl(); }
  GlobalShortcuts& global_shortcuts() { return global_shortcuts_impl(); }
  // Ends the loop with the code; ends the process itself when the loop cannot take it.
  void exit(int code) { exit_impl(code); }
  // Starts the executable again and ends this process.
  void restart() { restart_impl(); }
  // Runs fn on the main thread later; from any thread.
  void dispatch(std::function<void()> fn) { dispatch_impl(std::move(fn)); }
  // Runs the event loop on the calling thread until exit; returns the exit code.
  int run() { return run_impl(); }

 protected:
  App() = default;
  virtual WindowPtr get_window_impl(const std::string& label) const = 0;
  virtual std::vector<WindowPtr> windows_impl() const = 0;
  virtual Result<WindowPtr> create_window_impl(const WindowConfig&) = 0;
  virtual Result<void> emit_impl(const std::string& event, const json& payload) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor_impl() const = 0;
  virtual Result<std::vector<Monitor>> available_monitors_impl() const = 0;
  virtual Result<PhysicalPosition> cursor_position_impl() const = 0;
  virtual GlobalShortcuts& global_shortcuts_impl() = 0;
  virtual void exit_impl(int code) = 0;
  virtual void restart_impl() = 0;
  virtual void dispatch_impl(std::function<void()> fn) = 0;
  virtual int run_impl() = 0;
};

// The page library's scripts, embedded from shell/js.
namespace scripts {
std::string_view core();             // window.__HOST__, __HOST_INTERNALS__, __HOST_METADATA__
std::string_view global_shortcut();  // attaches only when __HOST__ exists
std::string_view http();
std::string_view opener();  // with the link click handler
}  // namespace scripts

// The real backend (WebKitGTK on X11). Fails when no display can be opened.
Result<std::unique_ptr<App>> build_gtk(Settings settings, Context context);

}  // namespace shell
