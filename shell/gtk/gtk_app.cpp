/*
 * Runs a WebKitGTK application on one main thread: init prepares GTK, the web context and the
 * shortcuts, run_impl opens the configured windows and enters the loop, and exit_impl ends it.
 * Work from other threads reaches the main one through the queue of dispatch_impl, which
 * drain_queue empties. A page's message enters at handle_message, which checks it and hands it to
 * a facility, the clipboard read or the program's invoke handler, with one responder carrying the
 * answer. The window map has its own lock, and windows are used through shared pointers copied out
 * of it.
 */
#include "gtk_app.hpp"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "accelerator.hpp"
#include "clipboard.hpp"
#include "gtk_support.hpp"
#include "http_bridge.hpp"
#include "page_channel.hpp"
#include "page_message.hpp"
#include "shell/facility.hpp"

#if __has_include("hotkeys_x11.hpp")
#include "hotkeys_x11.hpp"
// Tells init to build the X11 shortcuts; without the header it falls back to NullShortcuts.
#define SHELL_HAVE_X11_HOTKEYS 1
#endif

namespace shell::gtk {
namespace {

// The page library's clipboard read (shell/js/core.js); no host command has this name.
constexpr std::string_view kClipboardText = "__shell_clipboard_text";

// The desktop's opener, found on PATH; not waited for.
Result<json> desktop_open(const std::string& target) {
  // The target is passed as one argument with no shell in between, so spaces and quotes in it need
  // no escaping.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* e = nullptr;
  // Success means the opener was started; what it does with the target later is not reported back.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &e)) {
    std::string message = e ? e->message : "failed to open";
    if (e) g_error_free(e);
    return err(message);
  }
  return json(nullptr);
}

// Stands in where X11 hotkeys are not compiled in. Registering fails with a message, while
// unregistering succeeds, since nothing can be registered.
class NullShortcuts : public GlobalShortcuts {
 protected:
  Result<void> register_impl(const Hotkey&) override { return err("global shortcuts unavailable"); }
  Result<void> unregister_impl(const Hotkey&) override { return {}; }
  Result<void> unregister_all_impl() override { return {}; }
  bool is_registered_impl(const Hotkey&) const override { return false; }
};

gboolean on_drain(gpointer data) {
  static_cast<GtkApp*>(data)->drain_queue();
  // One source serves one batch; dispatch_impl adds a new one when work arrives after the drain.
  return G_SOURCE_REMOVE;
}

// Serves the app's own pages from the context's asset function. A missing path is looked up as
// "/", and both an unset function and an unknown asset end as "not found".
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (app->context().assets) asset = app->context().assets(path ? path : "/");
  if (!asset) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // The body moves to the heap so that the bytes can point into it without a copy. The free
  // function deletes it when the last reference to the bytes goes, which may be after this
  // function returns. Only the body is moved out, so mime and csp can still be read below.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  if (asset->csp)
    soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  // The response takes over the headers, so they are not released here, unlike the three objects
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

}  // namespace

// origin_ is built from context_, which works because the class declares context_ before it. The
// constructing thread is recorded as the main thread, so construct this where the GTK loop will
// run.
GtkApp::GtkApp(Settings settings, Context context)
    : settings_(std::move(settings)),
      context_(std::move(context)),
      origin_(context_.scheme + "://localhost"),
      main_thread_(std::this_thread::get_id()) {}

GtkApp::~GtkApp() {
  // The pending timeout holds a bare pointer to this object.
  if (focus_check_) g_source_remove(focus_check_);
}

// Must succeed before the app is used: it sets the web context that windows need and the
// shortcuts. The backend choice has to come before gtk_init_check, which opens the display.
Result<void> GtkApp::init() {
  // Window positions and global key grabs need X11 (XWayland on a Wayland desktop).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return err("failed to open a display");
  std::string data_dir = settings_.data_dir;
  if (data_dir.empty()) {
    // With no directory configured, the identifier names a folder under the user's data directory,
    // such as ~/.local/share/<identifier>.
    data_dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  }
  // Read by the web processes as they start. Without a GPU the see-through floater composites
  // on a software GL whose full-screen buffers come and go with report mode; once glibc has freed
  // one mapped buffer it raises its threshold, and the next ones come from the heap, which keeps
  // what they leave when freed. A fixed threshold hands every large buffer back as it goes.
  g_setenv("MALLOC_MMAP_THRESHOLD_", "262144", FALSE);
  // Without a GPU, painting through the software GL keeps a cache of its textures in the web
  // process: after one report in report mode the floater's held 50 MB more than painted on the CPU,
  // and it grew with each report. Compositing stays on the GL.
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The variables above are set without overwriting, so values already in the environment win.
  const std::string cache_dir = data_dir + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The web context keeps its own reference to the manager.
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context_, context_.scheme.c_str(), on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Custom schemes are neither secure nor open to CORS requests by default, so the pages' scheme
  // has to be registered as both.
  webkit_security_manager_register_uri_scheme_as_secure(security, context_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context_.scheme.c_str());
  if (settings_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#ifdef SHELL_HAVE_X11_HOTKEYS
  auto x11 = std::make_unique<X11GlobalShortcuts>([this](const Hotkey& h, ShortcutState s) {
    if (settings_.shortcut_handler) settings_.shortcut_handler(*this, h, s);
  });
  // These closures keep a plain pointer to the shortcuts object. Moving the unique_ptr into
  // shortcuts_ below leaves its address unchanged, but replacing shortcuts_ later would leave them
  // dangling.
  focus_inside_ = [x = x11.get()](bool inside) { x->set_focus_inside(inside); };
  key_left_ = [x = x11.get()](unsigned keycode, unsigned state, bool pressed) {
    return x->key_left_by_page(keycode, state, pressed);
  };
  shortcuts_ = std::move(x11);
#else
  shortcuts_ = std::make_unique<NullShortcuts>();
#endif
  return {};
}

// Usable only after init has succeeded, which is what sets shortcuts_.
GlobalShortcuts& GtkApp::global_shortcuts_impl() { return *shortcuts_; }

// Returns a shared pointer copied under the lock, so the window outlives its removal from the map
// by another call. An unknown label gives null.
WindowPtr GtkApp::get_window_impl(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// A snapshot in label order; the caller walks it without holding the lock.
std::vector<WindowPtr> GtkApp::windows_impl() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<WindowPtr> out;
  for (const auto& [_, w] : windows_) out.push_back(w);
  return out;
}

// Unknown labels are ignored, so calling it twice for one window does no harm.
void GtkApp::forget_window(const std::string& label) {
  std::shared_ptr<GtkWin> keep;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    keep = it->second;
    windows_.erase(it);
  }
  // Released later, outside the signal that destroyed it.
  dispatch([keep] {});
}

// The lambda owns a copy of the config. Off the main thread, the caller blocks until the loop has
// run it.
Result<WindowPtr> GtkApp::create_window_impl(const WindowConfig& c) {
  return on_main([this, c] { return create_window_main(c); });
}

Result<WindowPtr> GtkApp::create_window_main(const WindowConfig& c) {
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.count(c.label)) {
      return err("a window with label `" + c.label + "` already exists");
    }
  }
  auto win = std::make_shared<GtkWin>(*this, c);
  {
    std::lock_guard lock(windows_mutex_);
    // Registered before build, so lookups by label during the build already find the window; a
    // failed build takes it out again.
    windows_[c.label] = win;
  }
  if (auto r = win->build(); !r) {
    forget_window(c.label);
    return err(r.error());
  }
  win->load();
  return WindowPtr(win);
}

// An empty target means every window, the sender included. An empty source, as emit_impl passes,
// reaches the pages as a null windowLabel.
void GtkApp::emit_from(const std::string& source, const std::string& event, const json& payload,
                       const std::string& target) {
  json item = json::object();
  item["kind"] = "event";
  item["event"] = event;
  item["payload"] = payload;
  item["windowLabel"] = source.empty() ? json(nullptr) : json(source);
  std::vector<std::shared_ptr<GtkWin>> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, w] : windows_) {
      if (target.empty() || label == target) targets.push_back(w);
    }
  }
  // Delivery happens after the lock is released, on shared pointers that keep the windows alive
  // meanwhile.
  for (auto& w : targets) w->deliver(item);
}

Result<void> GtkApp::emit_impl(const std::string& event, const json& payload) {
  emit_from("", event, payload, "");
  return {};
}

// Having no display is an error; a display without monitors is a success holding an empty
// optional.
Result<std::optional<Monitor>> GtkApp::primary_monitor_main() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("no display");
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // X servers without a RandR primary (Xvfb) report none; the first monitor stands in.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_of(m));
}

Result<std::optional<Monitor>> GtkApp::primary_monitor_impl() const {
  // on_main is not const because it may queue work; the lambda itself only reads.
  return const_cast<GtkApp*>(this)->on_main([this] { return primary_monitor_main(); });
}

Result<std::vector<Monitor>> GtkApp::available_monitors_impl() const {
  return const_cast<GtkApp*>(this)->on_main([]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return err("no display");
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    }
    return out;
  });
}

Result<PhysicalPosition> GtkApp::cursor_position_impl() const {
  return const_cast<GtkApp*>(this)->on_main([]() -> Result<PhysicalPosition> {
    GdkDisplay* display = gdk_display_get_default();
    // Each missing link passes null on, so the single check below covers display, seat and
    // pointer.
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err("no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    // GDK reports logical coordinates, and the scale of the monitor under the pointer turns them
    // into physical ones: (500, 300) at scale 2 becomes (1000, 600).
    const int f = m ? gdk_monitor_get_scale_factor(m) : 1;
    return PhysicalPosition{x * f, y * f};
  });
}

// While the loop runs, quitting goes through the queue, so it happens on the main thread after
// work queued earlier, and run_impl then returns the code. Before that, for instance in the setup
// hook, the process ends right here.
void GtkApp::exit_impl(int code) {
  exit_code_ = code;
  if (running_) {
    dispatch([] { gtk_main_quit(); });
  } else {
    std::exit(code);
  }
}

void GtkApp::restart_impl() {
  char exe[4096];
  // readlink writes no terminating zero, hence the spare byte in the size and the explicit one
  // below.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string cmdline;
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
      char buf[4096];
      size_t len = std::fread(buf, 1, sizeof(buf), f);
      std::fclose(f);
      cmdline.assign(buf, len);
    }
    std::vector<std::string> args;
    // The arguments are separated by zero bytes: "app\0--x\0" is 8 bytes long, gives "app" from 0
    // to 3 and "--x" from 4 to 7, and stops at start 8.
    for (size_t start = 0; start < cmdline.size();) {
      size_t end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      args.push_back(cmdline.substr(start, end - start));
      start = end + 1;
    }
    std::vector<char*> argv;
    // The resolved executable path replaces the original first argument, so the loop starts at 1.
    // argv points into exe and args, which must both stay alive until the spawn returns.
    argv.push_back(exe);
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                  nullptr);
  }
  exit_impl(0);
}

// May be called from other threads. The flag lets one idle source serve a whole batch: three calls
// before a drain queue three functions but add one source.
void GtkApp::dispatch_impl(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!idle_scheduled_) idle_scheduled_ = schedule = true;
  }
  // The default priority runs queued work ahead of redraws, where GLib's usual idle priority would
  // leave it waiting behind them.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, on_drain, this, nullptr);
}

// Swapping the queue and clearing the flag under one lock means a function pushed afterwards
// schedules a source of its own. The batch runs unlocked, so its functions may dispatch more work,
// which waits for the next drain.
void GtkApp::drain_queue() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    idle_scheduled_ = false;
  }
  for (auto& fn : batch) fn();
}

int GtkApp::run_impl() {
  for (const auto& c : context_.windows) {
    if (!c.create_at_start) continue;
    if (auto r = create_window_main(c); !r) {
      // A window that fails is reported and skipped; the others still open and the loop still
      // starts.
      g_printerr("failed to create window %s: %s\n", c.label.c_str(), r.error().c_str());
    }
  }
  // The setup hook runs before the loop handles any page message.
  if (settings_.setup) settings_.setup(*this);
  running_ = true;
  gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkApp::window_event(GtkWin& win, const WindowEvent& e) {
  // The shortcuts learn of a focus change before the program's own handler does.
  if (e.kind == WindowEventKind::Focused) follow_focus(e.focused);
  if (settings_.window_event) settings_.window_event(*this, win, e);
}

// A gain is reported at once, a loss only after 100 ms without a gain. Moving from one window to
// another brings a loss and then a gain; the gain removes the timer, so the shortcuts never hear
// that the focus left.
void GtkApp::follow_focus(bool focused) {
  if (focus_check_) g_source_remove(focus_check_);
  focus_check_ = 0;
  if (focused) {
    focus_inside_(true);
    return;
  }
  // The focus may only be passing from one of the windows to another.
  focus_check_ = g_timeout_add(
      100,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise a
        // later call would try to remove a source that no longer exists.
        app->focus_check_ = 0;
        bool inside = false;
        for (const auto& w : app->windows()) {
          // A window whose state cannot be read counts as unfocused.
          auto state = w->state();
          if (state && state.value().focused) inside = true;
        }
        app->focus_inside_(inside);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::key_left_by_page(const GdkEventKey& key) {
  key_left_(key.hardware_keycode, key.state, key.type == GDK_KEY_PRESS);
}

// Gives the first call the first configured window's view, if that window exists, and otherwise
// opens a new window. With the configured window used up as number 1, the next is labelled
// "automation-2"; with no configured windows the labels start at "automation-1". Null when the
// window cannot be created.
WebKitWebView* GtkApp::automation_view() {
  // The session's first browsing context is the configured first window.
  if (automation_count_ == 0 && !context_.windows.empty()) {
    ++automation_count_;
    if (auto w = std::static_pointer_cast<GtkWin>(get_window(context_.windows.front().label))) {
      return w->view();
    }
  }
  WindowConfig c;
  c.label = "automation-" + std::to_string(++automation_count_);
  c.url = "index.html";
  c.title = context_.product_name;
  c.inner_size = {800, 600};
  auto r = create_window_main(c);
  if (!r) return nullptr;
  return static_cast<GtkWin&>(*r.value()).view();
}

// Checks run from the message's form to its key, then the page's origin, and only then is the
// command looked at. The responder is made first so that each refusal can be answered.
void GtkApp::handle_message(GtkWin& win, const std::string& text, WebKitScriptMessageReply* reply,
                            JSCContext* js) {
  auto responder = std::make_shared<ReplyResponder>(
      *this, std::static_pointer_cast<GtkWin>(get_window(win.label())), reply, js);
  if (auto fault = message_fault(text)) {
    responder->reject(*fault);
    return;
  }
  // Parsing with exceptions off turns malformed text into a value that is not an object, which the
  // check below rejects. The key must match the one held by this window.
  json message = json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("key") || !message["key"].is_string() ||
      message["key"].get<std::string>() != win.key() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    responder->reject("invalid host call");
    return;
  }
  // The origin comes from the address the view is showing, not from anything the message says.
  const std::string origin = origin_of(webkit_web_view_get_uri(win.view()));
  if (origin != origin_) {
    responder->reject("calls from the origin " + origin + " are not allowed");
    return;
  }
  const std::string cmd = message["cmd"].get<std::string>();
  json args = message.contains("args") ? message["args"] : json::object();
  // A dot in the name marks a facility command, which the authority may refuse by returning a
  // text. Names without one go to the clipboard read or the program's own handler.
  if (cmd.find('.') != std::string::npos) {
    if (context_.authority) {
      if (auto refusal = context_.authority(win.label(), origin, cmd)) {
        responder->reject(*refusal);
        return;
      }
    }
    if (cmd == "http.fetch") {
      http_fetch(args, context_.http_scope, responder);  // answered when the request ends
      return;
    }
    auto r = facility(win, cmd, args);
    if (r) {
      responder->resolve(std::move(r.value()));
    } else {
      responder->reject(r.error());
    }
    return;
  }
  if (cmd == kClipboardText) {
    // The page library's own read, for the app's pages only (the origin was checked above), as
    // the web view's clipboard permission is.
    read_clipboard_text(responder);
    return;
  }
  Invoke call;
  call.app = this;
  call.command = cmd;
  call.args = std::move(args);
  call.window = get_window(win.label());
  call.responder = responder;
  // A channel holds the window weakly, so one kept by the program does not keep a closed window
  // alive.
  std::weak_ptr<GtkWin> weak = std::static_pointer_cast<GtkWin>(call.window);
  // Taken now rather than when the channel is made, so the channel belongs to the document that
  // sent this call even if the window has since loaded another.
  const std::uint64_t document = win.document();
  call.channel = [weak, document](const json& ref) -> Result<ChannelPtr> {
    if (!ref.is_string()) return err("invalid channel reference");
    auto id = parse_channel_ref(ref.get<std::string>());
    if (!id) return err("invalid channel reference");
    return ChannelPtr(std::make_shared<GtkChannel>(*id, weak, document));
  };
  // The window may already have been forgotten while its page's message was on the way.
  if (!call.window) {
    responder->reject("window not found");
    return;
  }
  // True means the handler took the call and answers through the responder, possibly later; false
  // means it does not know the command.
  const bool taken = settings_.invoke && settings_.invoke(call);
  if (!taken) responder->reject("Command " + cmd + " not found");
}

// Looks the command up in a table of handlers that need GTK or this app, then offers it to
// common_facility. The handlers are plain function pointers and cannot capture, so everything they
// use comes in through Call.
Result<json> GtkApp::facility(GtkWin& win, const std::string& cmd, const json& args) {
  // One call of the page library: the calling window and the command's arguments.
  struct Call {
    GtkApp& app;
    GtkWin& win;
    std::shared_ptr<Window> self;
    const std::string& cmd;
    const json& args;
    // Gives nullopt for arguments that are no object, a missing key or a value that is no string,
    // so handlers can return an error instead of having the JSON library throw.
    std::optional<std::string> text_arg(const char* key) const {
      if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
      return args[key].get<std::string>();
    }
  };
  using Handler = Result<json> (*)(Call&);
  // Only checks the name, for listen and unlisten alike: emit_from sends to windows without
  // consulting any list of listeners.
  static const Handler listen = [](Call& c) -> Result<json> {
    if (!c.text_arg("event")) return err("invalid event name");
    return json(nullptr);
  };
  static const Handler emit = [](Call& c) -> Result<json> {
    auto event = c.text_arg("event");
    if (!event) return err("invalid event name");
    std::string target;
    if (c.cmd == "event.emit_to") {
      auto t = c.text_arg("target");
      if (!t) return err("invalid target");
      target = *t;
    }
    // A missing payload is sent as null. Reading it is valid here because text_arg has already
    // found args to be an object.
    c.app.emit_from(c.win.label(), *event, c.args.value("payload", json(nullptr)), target);
    return json(nullptr);
  };
  // Presses of these go to the program's one shortcut handler, like its own registrations.
  static const Handler shortcut = [](Call& c) -> Result<json> {
    auto text = c.text_arg("shortcut");
    if (!text) return err("invalid shortcut");
    auto hotkey = parse_accelerator(*text);
    if (!hotkey) return err("invalid shortcut: " + *text);
    auto& shortcuts = *c.app.shortcuts_;
    if (c.cmd == "global_shortcut.is_registered") return json(shortcuts.is_registered(*hotkey));
    // The table sends three commands here and is_registered has returned above, so whatever is not
    // register is unregister.
    auto r = c.cmd == "global_shortcut.register" ? shortcuts.register_hotkey(*hotkey)
                                                 : shortcuts.unregister(*hotkey);
    if (!r) return err(r.error());
    return json(nullptr);
  };
  static const std::pair<std::string_view, Handler> kFacilities[] = {
      {"event.listen", listen},
      {"event.unlisten", listen},
      {"event.emit", emit},
      {"event.emit_to", emit},
      {"global_shortcut.is_registered", shortcut},
      {"global_shortcut.register", shortcut},
      {"global_shortcut.unregister", shortcut},
      {"opener.open_url",
       [](Call& c) -> Result<json> {
         auto url = c.text_arg("url");
         if (!url) return err("invalid url");
         const auto& scope = c.app.context_.opener_scope;
         if (scope && !scope(*url)) return err("Not allowed to open url " + *url);
         return desktop_open(*url);
       }},
      {"opener.reveal_item_in_dir",
       [](Call& c) -> Result<json> {
         auto path = c.text_arg("path");
         if (!path || !g_path_is_absolute(path->c_str())) return err("invalid path");
         if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) {
           return err("path does not exist: " + *path);
         }
         // The desktop's file manager shows the item selected where it offers that; otherwise
         // the folder holding it opens.
         GFile* file = g_file_new_for_path(path->c_str());
         gchar* uri = g_file_get_uri(file);
         // The root directory has no parent, so "/" itself is opened in that case.
         GFile* parent = g_file_get_parent(file);
         gchar* folder = parent ? g_file_get_path(parent) : g_strdup("/");
         GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
         bool shown = false;
         if (bus) {
           const gchar* uris[] = {uri, nullptr};
           // Blocks the main thread, hence the limit of 2000 ms. No file manager is started for
           // the call; without a running one, or without a session bus, the folder is opened
           // instead.
           GVariant* r = g_dbus_connection_call_sync(
               bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
               nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
           shown = r != nullptr;
           if (r) g_variant_unref(r);
           g_object_unref(bus);
         }
         Result<json> out = shown ? Result<json>(json(nullptr)) : desktop_open(folder);
         g_free(folder);
         if (parent) g_object_unref(parent);
         g_free(uri);
         g_object_unref(file);
         return out;
       }},
  };
  for (const auto& [name, handler] : kFacilities) {
    if (name != cmd) continue;
    // Call also holds a shared pointer to the window, keeping it alive while the handler runs.
    Call call{*this, win, get_window(win.label()), cmd, args};
    return handler(call);
  }
  // An empty result means the shared facilities do not know the command either.
  if (auto r = common_facility(*this, context_, settings_.data_dir, win.label(), cmd, args)) {
    return std::move(*r);
  }
  return err(cmd + " is not supported by this host");
}

namespace {

// A null view tells WebKit that no window could be made.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkApp*>(data)->automation_view();
}

// Connected by init only when automation is enabled. Connecting create-web-view here makes the
// session's views come from automation_view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

}  // namespace
}  // namespace shell::gtk

namespace shell {

// Call it on the thread that will run the loop, since the constructor records it. If init fails,
// the app is destroyed and only the error text is returned.
Result<std::unique_ptr<App>> build_gtk(Settings settings, Context context) {
  auto app = std::make_unique<gtk::GtkApp>(std::move(settings), std::move(context));
  if (auto r = app->init(); !r) return err(r.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace shell
