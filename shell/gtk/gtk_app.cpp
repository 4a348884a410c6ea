#include "gtk_app.hpp"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "above_fullscreen.hpp"
#include "accelerator.hpp"
#include "http_bridge.hpp"
#include "media_permission.hpp"
#include "shell/facility.hpp"
#include "shell/script_text.hpp"

#if __has_include("hotkeys_x11.hpp")
#include "hotkeys_x11.hpp"
#define SHELL_HAVE_X11_HOTKEYS 1
#endif

namespace shell::gtk {
namespace {

template <class T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;

// A DRM render node is what a hardware GL driver draws through; without one, GL is software.
bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

std::string random_key() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string k;
  for (int i = 0; i < 32; ++i) k += hex[rd() % 16];
  return k;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

// The JSON text of a label, without its quotes, safe inside a single-quoted JS string.
std::string js_string_body(const std::string& s) {
  std::string q = json(s).dump();
  q = q.substr(1, q.size() - 2);
  replace_all(q, "'", "\\u0027");
  return q;
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return origin;
}

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const int s = gdk_monitor_get_scale_factor(m);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.position = {r.x * s, r.y * s};
  out.size = {static_cast<uint32_t>(r.width * s), static_cast<uint32_t>(r.height * s)};
  out.scale_factor = s;
  return out;
}

// The desktop's opener, found on PATH; not waited for.
Result<json> desktop_open(const std::string& target) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* e = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &e)) {
    std::string message = e ? e->message : "failed to open";
    if (e) g_error_free(e);
    return err(message);
  }
  return json(nullptr);
}

class NullShortcuts : public GlobalShortcuts {
 protected:
  Result<void> register_impl(const Hotkey&) override { return err("global shortcuts unavailable"); }
  Result<void> unregister_impl(const Hotkey&) override { return {}; }
  Result<void> unregister_all_impl() override { return {}; }
  bool is_registered_impl(const Hotkey&) const override { return false; }
};

class GtkChannel : public Channel {
 public:
  GtkChannel(uint64_t id, std::weak_ptr<GtkWin> win, std::uint64_t document)
      : Channel(id),
        win_(std::move(win)),
        document_(document),
        // The page's item {kind, id, message} up to the message; nothing in it needs an escape.
        head_("{\"kind\":\"channel\",\"id\":" + std::to_string(id) + ",\"message\":") {}
  ~GtkChannel() override {
    close();
    if (auto win = win_.lock()) win->set_progress_listener(this, {});
  }

  size_t backlog() const override {
    auto win = win_.lock();
    return win ? win->backlog() : 0;
  }
  bool receiver_gone() const override {
    auto win = win_.lock();
    return !win || win->closed() || win->document() != document_;
  }
  void on_progress(std::function<void()> fn) override {
    if (auto win = win_.lock()) win->set_progress_listener(this, std::move(fn));
  }

 protected:
  Result<void> deliver(json raw) override {
    return deliver_text(raw.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  Result<void> deliver_text(std::string_view raw) override {
    return post([&](std::string& item) { append_page_item(item, head_, raw); });
  }
  Result<void> deliver_message(uint32_t index, std::string_view message_text) override {
    return post([&](std::string& item) { append_channel_item(item, head_, index, message_text); });
  }

 private:
  // The page's item, written straight into the batch's script string by `write`.
  template <typename Write>
  Result<void> post(Write write) {
    auto win = win_.lock();
    if (!win || win->closed()) return err("the page is gone");
    std::string item;
    write(item);
    win->deliver_escaped(std::move(item), document_);
    return {};
  }

  std::weak_ptr<GtkWin> win_;
  std::uint64_t document_;
  std::string head_;
};

// Answers a page call through the script message reply; from any thread.
class ReplyResponder : public Responder {
 public:
  ReplyResponder(GtkApp& app, std::weak_ptr<GtkWin> win, WebKitScriptMessageReply* reply,
                 JSCContext* js)
      : app_(app),
        win_(std::move(win)),
        reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~ReplyResponder() override {
    if (reply_) {
      // Never answered (restart_app): release on the main thread.
      auto* reply = reply_;
      auto* js = js_;
      app_.dispatch([reply, js] {
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    }
  }

 protected:
  void resolve_impl(json value) override {
    finish([text = value.dump()](WebKitScriptMessageReply* r, JSCContext* js) {
      JSCValue* v = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(r, v);
      g_object_unref(v);
    });
  }
  void reject_impl(std::string error) override {
    finish([error](WebKitScriptMessageReply* r, JSCContext*) {
      webkit_script_message_reply_return_error_message(r, error.c_str());
    });
  }

 private:
  template <class F>
  void finish(F fn) {
    auto* reply = std::exchange(reply_, nullptr);
    auto* js = js_;
    auto run = [reply, js, fn] {
      fn(reply, js);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    // The answer goes after the channel messages queued before it.
    auto ordered = [win = win_, run] {
      if (auto w = win.lock()) {
        w->after_delivered(run);
      } else {
        run();
      }
    };
    if (app_.on_main_thread()) {
      ordered();
    } else {
      app_.dispatch(ordered);
    }
  }

  GtkApp& app_;
  std::weak_ptr<GtkWin> win_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

gboolean on_drain(gpointer data) {
  static_cast<GtkApp*>(data)->drain_queue();
  return G_SOURCE_REMOVE;
}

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
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  GString_ text(jsc_value_to_string(value));
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.handle_message(*win, text ? text.get() : "", reply, jsc_value_get_context(value));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const std::string origin = origin_of(webkit_uri_request_get_uri(req));
  const char* uri = webkit_uri_request_get_uri(req);
  const bool blank = uri && std::string(uri) == "about:blank";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      (origin != static_cast<GtkWin*>(data)->app().origin() && !blank)) {
    // Pages never leave the app origin; links open through the opener.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.window_event(*win, {WindowEventKind::Focused, true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.window_event(*win, {WindowEventKind::Focused, false});
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.window_event(*win, {WindowEventKind::CloseRequested, false});
  return FALSE;  // the close is never refused
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.window_event(*win, {WindowEventKind::Moved, false});
  return FALSE;
}

// Scripts may read the clipboard only in the app's own pages: the setting follows the document.
void follow_clipboard_access(WebKitWebView* view, const std::string& app_origin) {
  const gboolean own = origin_of(webkit_web_view_get_uri(view)) == app_origin ? TRUE : FALSE;
  WebKitSettings* ws = webkit_web_view_get_settings(view);
  if (webkit_settings_get_javascript_can_access_clipboard(ws) != own) {
    webkit_settings_set_javascript_can_access_clipboard(ws, own);
  }
}

void on_document_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
    follow_clipboard_access(view, win->app().origin());
  }
  // The channels of the previous document are gone with it.
  if (event == WEBKIT_LOAD_COMMITTED) win->document_changed();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Start-up measurements read this line (Settings::report_load).
  if (event == WEBKIT_LOAD_FINISHED) {
    g_print("load-finished %s\n", webkit_web_view_get_uri(view));
  }
}

// Asks the user whether the application may use the microphone; main thread.
bool ask_for_microphone(const std::string& product) {
  const std::string question = microphone_question(product);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "%s needs it to hear your dictation.", product.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Deny", GTK_RESPONSE_REJECT, "Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const bool allowed = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return allowed;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  static MicrophonePermission microphone;
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(view), "shell-app"));
  const bool app_origin = origin_of(webkit_web_view_get_uri(view)) == app.origin();
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    // A page's clipboard read: the app's own pages only, and never through WebKit's paste menu.
    if (app_origin) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  MediaRequest kind = MediaRequest::Other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      kind = MediaRequest::Microphone;
    }
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    kind = MediaRequest::DeviceList;
  }
  const bool allowed = microphone.decide(kind, app_origin, [&app] {
    // Tests preset the answer; a preset "deny" stands for one click on "Deny".
    if (app.settings().media_permission) return *app.settings().media_permission;
    return ask_for_microphone(app.context().product_name);
  });
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<GtkWin*>(data)->on_destroyed(); }

void on_composited_changed(GtkWidget* window) {
  if (auto* win = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(window), "shell-win"))) {
    win->update_shaping();
  }
}

void on_view_close(WebKitWebView*, gpointer data) {
  // An automation session closing the view closes its window like the system would.
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.window_event(*win, {WindowEventKind::CloseRequested, false});
  (void)win->close();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Window

GtkWin::GtkWin(GtkApp& app, const WindowConfig& config)
    : Window(config.label), app_(app), config_(config), key_(random_key()) {}

GtkWin::~GtkWin() {
  if (shape_timer_) g_source_remove(shape_timer_);
}

template <class F>
auto GtkWin::act(F fn) const -> decltype(fn()) {
  return app_.on_main([this, fn]() -> decltype(fn()) {
    if (!window_) return err("window not found");
    return fn();
  });
}

int GtkWin::scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

Result<void> GtkWin::build() {
  ucm_ = webkit_user_content_manager_new();
  for (const auto& source : app_.context().init_scripts) {
    std::string s = source;
    replace_all(s, "__HOST_KEY__", key_);
    replace_all(s, "__HOST_LABEL__", js_string_body(config_.label));
    WebKitUserScript* script =
        webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, script);
    webkit_user_script_unref(script);
  }
  g_signal_connect(ucm_, "script-message-with-reply-received::__host__", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, "__host__", nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", ucm_, "is-controlled-by-automation",
                                       app_.settings().automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm_);
  g_object_set_data(G_OBJECT(view_), "shell-app", &app_);
  WebKitSettings* ws = webkit_web_view_get_settings(view_);
  // Clipboard access is granted per document (follow_clipboard_access).
  webkit_settings_set_javascript_can_access_clipboard(ws, FALSE);
  webkit_settings_set_enable_media_stream(ws, TRUE);
  webkit_settings_set_enable_webaudio(ws, TRUE);
  // Tests supply a capture device that needs no sound hardware.
  if (app_.settings().mock_capture) webkit_settings_set_enable_mock_capture_devices(ws, TRUE);
  webkit_settings_set_enable_developer_extras(ws, app_.settings().automation ? TRUE : FALSE);
  // Without a GPU, compositing runs on a software GL whose textures live in the web process:
  // three times the memory of painting the page in one piece, and no faster.
  static const bool gpu = has_render_node();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  {
    std::string ua = webkit_settings_get_user_agent(ws);
    const std::string& token = app_.context().user_agent_token;
    if (!token.empty()) webkit_settings_set_user_agent(ws, (ua + " " + token).c_str());
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_document_committed), this);
  if (app_.settings().report_load) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  if (config_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config_.inner_size.width),
                              static_cast<int>(config_.inner_size.height));
  if (config_.min_inner_size) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(config_.min_inner_size->width);
    g.min_height = static_cast<int>(config_.min_inner_size->height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), config_.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), config_.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  if (config_.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  const Icon& icon = app_.context().default_icon;
  if (icon.width > 0 && icon.rgba.size() == size_t(icon.width) * icon.height * 4) {
    GBytes* b = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                              icon.height, icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(window_), pb);
    g_object_unref(pb);
    g_bytes_unref(b);
  }
  gtk_widget_set_size_request(GTK_WIDGET(view_), 1, 1);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  above_ = std::make_unique<AboveFullscreen>(window_);
  above_->set_enabled(config_.always_on_top);
  if (config_.transparent) {
    g_signal_connect_object(gtk_widget_get_screen(window_), "composited-changed",
                            G_CALLBACK(on_composited_changed), window_, G_CONNECT_SWAPPED);
    g_object_set_data(G_OBJECT(window_), "shell-win", this);
    update_shaping();
  }
  if (config_.visible) {
    gtk_widget_show(window_);
    if (config_.focused) gtk_window_present(GTK_WINDOW(window_));
  }
  return {};
}

void GtkWin::load() {
  std::string path = config_.url;
  if (path.empty() || path[0] != '/') path = "/" + path;
  webkit_web_view_load_uri(view_, (app_.origin() + path).c_str());
}

// Without a compositing manager the X server shows a see-through window's clear pixels as
// black, so the window is cut (X Shape, bounding and input) to what its page paints: read from
// a snapshot of the page a few times a second, while the screen stays uncomposited.
void GtkWin::update_shaping() {
  if (!window_) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (composited) {
    if (shape_timer_) g_source_remove(shape_timer_);
    shape_timer_ = 0;
    gtk_widget_shape_combine_region(window_, nullptr);
    apply_input_shape(nullptr);
    return;
  }
  if (shape_timer_) return;
  // Nothing shows until the page's first snapshot says what it paints.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_shape_combine_region(window_, empty);
  apply_input_shape(empty);
  cairo_region_destroy(empty);
  shape_timer_ = g_timeout_add(
      SHAPE_INTERVAL_MS,
      [](gpointer self) -> gboolean {
        static_cast<GtkWin*>(self)->take_shape_snapshot();
        return G_SOURCE_CONTINUE;
      },
      this);
  take_shape_snapshot();
}

void GtkWin::apply_input_shape(cairo_region_t* region) {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  if (ignore_cursor_events_) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gw, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gw, region, 0, 0);
  }
}

void GtkWin::take_shape_snapshot() {
  if (!window_ || !view_ || shape_in_flight_ || !gtk_widget_get_visible(window_)) return;
  auto self = std::static_pointer_cast<GtkWin>(app_.get_window(label()));
  if (!self) return;
  shape_in_flight_ = true;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<GtkWin>> keep(static_cast<std::shared_ptr<GtkWin>*>(data));
        GtkWin& w = **keep;
        w.shape_in_flight_ = false;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!surface) return;
        if (w.window_ && w.shape_timer_) w.shape_to(surface);
        cairo_surface_destroy(surface);
      },
      new std::shared_ptr<GtkWin>(std::move(self)));
}

void GtkWin::shape_to(cairo_surface_t* surface) {
  // The snapshot is in device pixels; the shape is in the window's own (logical) ones.
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const int pixels = cairo_image_surface_get_width(surface);
  if (width > 0 && pixels > 0 && pixels != width) {
    const double s = double(pixels) / width;
    cairo_surface_set_device_scale(surface, s, s);
  }
  cairo_region_t* painted = gdk_cairo_region_create_from_surface(surface);
  gtk_widget_shape_combine_region(window_, painted);
  apply_input_shape(painted);
  cairo_region_destroy(painted);
}

void GtkWin::on_destroyed() {
  if (shape_timer_) g_source_remove(shape_timer_);
  shape_timer_ = 0;
  above_.reset();
  window_ = nullptr;
  view_ = nullptr;
  closed_ = true;
  notify_progress();  // streams for this window end now
  // Answers still waiting for channel messages go now; the page is gone.
  delivered_up_to(UINT64_MAX);
  app_.window_event(*this, {WindowEventKind::Destroyed, false});
  app_.forget_window(label());
}

void GtkWin::deliver(const json& item, std::optional<std::uint64_t> document) {
  std::string text;
  append_script_string_body(text, item.dump(-1, ' ', false, json::error_handler_t::replace));
  deliver_escaped(std::move(text), document);
}

void GtkWin::deliver_escaped(std::string item, std::optional<std::uint64_t> document) {
  // Written on the sender's thread; the main loop only joins texts.
  Queued q{std::move(item), document};
  const size_t bytes = q.text.size();
  bool schedule = false;
  {
    std::lock_guard lock(outbox_mutex_);
    outbox_.push_back(std::move(q));
    ++enqueued_;
    backlog_ += bytes;
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  // The window stays alive until its flush has run, whatever happens to it meanwhile.
  if (schedule) app_.dispatch([self = shared_from_this()] { self->flush(); });
}

void flushed(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<GtkWin>> keep(static_cast<std::shared_ptr<GtkWin>*>(data));
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // The page answers false for a batch it left out behind a failed one.
  const bool taken = !v || !jsc_value_is_boolean(v) || jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  const std::string text = error ? error->message : "";
  if (error) g_error_free(error);
  (*keep)->batch_done(error == nullptr, taken, text);
}

void GtkWin::after_delivered(std::function<void()> fn) {
  std::uint64_t target = 0;
  {
    std::lock_guard lock(outbox_mutex_);
    target = enqueued_;
  }
  if (delivered_ >= target) {
    fn();
    return;
  }
  waiters_.emplace_back(target, std::move(fn));
}

void GtkWin::delivered_up_to(std::uint64_t seq) {
  delivered_ = std::max(delivered_, seq);
  std::vector<std::function<void()>> ready;
  std::erase_if(waiters_, [&](auto& w) {
    if (w.first > delivered_) return false;
    ready.push_back(std::move(w.second));
    return true;
  });
  for (auto& fn : ready) fn();
}

void GtkWin::set_progress_listener(const void* key, std::function<void()> fn) {
  std::lock_guard lock(progress_mutex_);
  if (fn) {
    progress_[key] = std::move(fn);
  } else {
    progress_.erase(key);
  }
}

void GtkWin::notify_progress() {
  std::lock_guard lock(progress_mutex_);
  for (auto& [_, fn] : progress_) fn();
}

void GtkWin::document_changed() {
  ++document_;
  notify_progress();
}

namespace {
// One evaluation carries at most this much (or a single larger item), so the page never has to
// take in a whole backlog at once and stays responsive while a fast stream runs.
constexpr size_t kBatchBytes = 512 * 1024;
// Evaluations sent before the page has answered the first: the next batch is there as soon as
// the page is done with one, instead of a round trip to the shell later.
constexpr size_t kFlights = 2;
}  // namespace

void GtkWin::flush() {
  // What arrives while evaluations are in flight goes out in the next one, so a fast stream is
  // carried in batches instead of one round trip per message. After a failure nothing goes until
  // the page has answered for everything sent behind the failed batch, and a message sent on its
  // own is never followed by another evaluation before its answer.
  if (failed_ || flights_.size() >= kFlights || (!flights_.empty() && flights_.back().single)) {
    return;
  }
  for (;;) {
    std::vector<Queued> items;
    size_t bytes = 0;
    bool single = false;
    {
      std::lock_guard lock(outbox_mutex_);
      // After a failed batch its items go one at a time, so only the bad one is lost.
      single = singles_ > 0;
      if (single && !flights_.empty()) return;
      flush_scheduled_ = false;
      const size_t most = single ? 1 : SIZE_MAX;
      while (!outbox_.empty() && items.size() < most &&
             (items.empty() || bytes + outbox_.front().text.size() <= kBatchBytes)) {
        bytes += outbox_.front().text.size();
        items.push_back(std::move(outbox_.front()));
        outbox_.pop_front();
      }
      if (single && !items.empty()) --singles_;
    }
    if (items.empty()) return;
    taken_ += items.size();
    const std::uint64_t doc = document_.load();
    // Channel messages of a document that is gone would reach the next one's channels.
    std::erase_if(items, [&](const Queued& q) { return q.document && *q.document != doc; });
    if (!view_ || closed_ || items.empty()) {
      // Nothing goes to a page that is gone; whoever waited for it is released once what went
      // before it has been answered.
      backlog_ -= bytes;
      if (flights_.empty()) delivered_up_to(taken_);
      notify_progress();
      continue;
    }
    send_batch(std::move(items), bytes, single);
    if (single || flights_.size() >= kFlights) return;
  }
}

void GtkWin::send_batch(std::vector<Queued> items, size_t bytes, bool single) {
  // The batch as one JSON text in a script string, which the page reads with JSON.parse: that is
  // linear in the batch, where the engine's cost for an array literal grows faster. With it go
  // its id and the id of the evaluation still in flight before it (0: none), so that the page
  // leaves it out when that one failed.
  Flight f{++last_flight_, std::move(items), bytes, 0, taken_, single};
  const std::string ids = "'," + std::to_string(f.id) + ',' +
                          std::to_string(flights_.empty() ? 0 : flights_.back().id) + ')';
  for (const auto& q : f.items) f.kept += q.text.size();
  const size_t size = 80 + f.kept + f.items.size();
  std::string script;
  script.reserve(size);
  script = "window.__HOST_INTERNALS__&&window.__HOST_INTERNALS__.deliver('[";
  for (size_t i = 0; i < f.items.size(); ++i) {
    if (i > 0) script += ',';
    script += f.items[i].text;
  }
  script += ']';
  script += ids;
  flights_.push_back(std::move(f));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, flushed,
                                      new std::shared_ptr<GtkWin>(shared_from_this()));
}

void GtkWin::batch_done(bool ok, bool taken, const std::string& error) {
  Flight f = std::move(flights_.front());
  flights_.pop_front();
  if (failed_) {
    // Sent behind the failed batch: the page left it out, so its items go again after the
    // failed batch's. (Where the page took it, the failure was not the page's own.)
    if (ok && taken) {
      backlog_ -= f.bytes;
    } else {
      backlog_ -= f.bytes - f.kept;  // stale items that were left out of the batch
      for (auto& q : f.items) skipped_.push_back(std::move(q));
    }
    if (flights_.empty()) retry_failed();
    return;
  }
  if (!(ok && taken) && view_ && !closed_ && (f.items.size() > 1 || !flights_.empty())) {
    if (f.items.size() > 1) {
      g_printerr(
          "quorel: a batch of %zu messages to the page \"%s\" failed (%s); sending them "
          "one by one\n",
          f.items.size(), label().c_str(), error.c_str());
    } else {
      report_dropped(f, error);
    }
    failed_ = std::move(f);
    if (flights_.empty()) retry_failed();
    return;
  }
  if (!(ok && taken)) report_dropped(f, error);
  backlog_ -= f.bytes;
  // With nothing left in flight, whatever was taken meanwhile went nowhere: stale items.
  delivered_up_to(flights_.empty() ? taken_ : f.end);
  notify_progress();
  flush();
}

void GtkWin::report_dropped(const Flight& f, const std::string& error) const {
  g_printerr("quorel: a message to the page \"%s\" failed and was dropped (%s): %.200s\n",
             label().c_str(), error.c_str(), f.items.empty() ? "" : f.items[0].text.c_str());
}

void GtkWin::retry_failed() {
  Flight f = std::move(*failed_);
  failed_.reset();
  // A batch goes again one item per evaluation, ahead of what the page left out behind it and
  // of everything queued after; a single message that failed is dropped.
  const bool again = f.items.size() > 1;
  backlog_ -= again ? f.bytes - f.kept : f.bytes;
  std::vector<Queued> back;
  if (again) back = std::move(f.items);
  const size_t singles = back.size();
  for (auto& q : skipped_) back.push_back(std::move(q));
  skipped_.clear();
  if (!again) delivered_up_to(back.empty() ? taken_ : f.end);
  taken_ -= back.size();
  {
    std::lock_guard lock(outbox_mutex_);
    for (auto it = back.rbegin(); it != back.rend(); ++it) outbox_.push_front(std::move(*it));
    singles_ += singles;
  }
  notify_progress();
  flush();
}

Result<bool> GtkWin::is_visible_impl() const {
  return act([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != FALSE; });
}

Result<PhysicalPosition> GtkWin::outer_position_impl() const {
  return act([this]() -> Result<PhysicalPosition> {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int s = scale();
    return PhysicalPosition{x * s, y * s};
  });
}

Result<PhysicalSize> GtkWin::outer_size_impl() const {
  return act([this]() -> Result<PhysicalSize> {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const int s = scale();
    return PhysicalSize{static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s)};
  });
}

Result<double> GtkWin::scale_factor_impl() const {
  return act([this]() -> Result<double> { return static_cast<double>(scale()); });
}

Result<std::optional<Monitor>> GtkWin::current_monitor_impl() const {
  return act([this]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gw = gtk_widget_get_window(window_);
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
    if (!m) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_of(m));
  });
}

Result<std::optional<Monitor>> GtkWin::primary_monitor_impl() const {
  return app_.primary_monitor();
}

Result<WindowState> GtkWin::state_impl() const {
  return act([this]() -> Result<WindowState> {
    GtkWindow* w = GTK_WINDOW(window_);
    GdkWindow* gw = gtk_widget_get_window(window_);
    const GdkWindowState flags = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    const int f = scale();
    WindowState s;
    if (const char* t = gtk_window_get_title(w)) s.title = t;
    int ox = 0, oy = 0, vx = 0, vy = 0;
    if (gw) gdk_window_get_origin(gw, &ox, &oy);
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_, 0, 0, &vx, &vy);
    s.inner_position = {(ox + vx) * f, (oy + vy) * f};
    s.inner_size = {static_cast<uint32_t>(gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * f),
                    static_cast<uint32_t>(gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * f)};
    s.visible = gtk_widget_get_visible(window_);
    s.focused = gtk_window_is_active(w);
    s.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    s.maximized = gtk_window_is_maximized(w);
    s.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    s.decorated = gtk_window_get_decorated(w);
    s.resizable = gtk_window_get_resizable(w);
    s.closable = gtk_window_get_deletable(w);
    s.enabled = gtk_widget_get_sensitive(window_);
    s.always_on_top = keep_above_;
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_widget_get_settings(window_), "gtk-application-prefer-dark-theme",
                 &prefer_dark, "gtk-theme-name", &theme, nullptr);
    s.dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return s;
  });
}

Result<void> GtkWin::set_size_impl(PhysicalSize s) {
  return act([this, s]() -> Result<void> {
    const int f = scale();
    const int w = std::max(1, static_cast<int>(s.width / f));
    const int h = std::max(1, static_cast<int>(s.height / f));
    // A fixed-size window takes its size from its size request, not from resizes.
    if (!gtk_window_get_resizable(GTK_WINDOW(window_))) gtk_widget_set_size_request(window_, w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    return {};
  });
}

Result<void> GtkWin::set_position_impl(PhysicalPosition p) {
  return act([this, p]() -> Result<void> {
    const int f = scale();
    gtk_window_move(GTK_WINDOW(window_), p.x / f, p.y / f);
    return {};
  });
}

Result<void> GtkWin::set_decorations_impl(bool on) {
  return act([this, on]() -> Result<void> {
    gtk_window_set_decorated(GTK_WINDOW(window_), on);
    return {};
  });
}

Result<void> GtkWin::set_always_on_top_impl(bool on) {
  return act([this, on]() -> Result<void> {
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    keep_above_ = on;
    if (above_) above_->set_enabled(on);
    return {};
  });
}

Result<void> GtkWin::set_skip_taskbar_impl(bool on) {
  return act([this, on]() -> Result<void> {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), on);
    return {};
  });
}

Result<void> GtkWin::set_ignore_cursor_events_impl(bool on) {
  return act([this, on]() -> Result<void> {
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (!gw) return err("window not realized");
    ignore_cursor_events_ = on;
    if (on || !shape_timer_) {
      apply_input_shape(nullptr);
    } else {
      // Uncomposited: the input region follows the painted area again at the next snapshot.
      take_shape_snapshot();
    }
    return {};
  });
}

Result<void> GtkWin::set_resizable_impl(bool on) {
  return act([this, on]() -> Result<void> {
    if (on) {
      gtk_widget_set_size_request(window_, -1, -1);
    } else {
      int w = 0, h = 0;
      gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
      gtk_widget_set_size_request(window_, w, h);
    }
    gtk_window_set_resizable(GTK_WINDOW(window_), on);
    return {};
  });
}

Result<void> GtkWin::show_impl() {
  return act([this]() -> Result<void> {
    gtk_widget_show(window_);
    return {};
  });
}

Result<void> GtkWin::hide_impl() {
  return act([this]() -> Result<void> {
    gtk_widget_hide(window_);
    return {};
  });
}

Result<void> GtkWin::set_focus_impl() {
  return act([this]() -> Result<void> {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}

Result<void> GtkWin::unminimize_impl() {
  return act([this]() -> Result<void> {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> GtkWin::minimize_impl() {
  return act([this]() -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> GtkWin::close_impl() {
  return act([this]() -> Result<void> {
    gtk_widget_destroy(window_);
    return {};
  });
}

Result<void> GtkWin::start_dragging_impl() {
  return act([this]() -> Result<void> {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

// ---------------------------------------------------------------------------------------------
// Application

GtkApp::GtkApp(Settings settings, Context context)
    : settings_(std::move(settings)),
      context_(std::move(context)),
      origin_(context_.scheme + "://localhost"),
      main_thread_(std::this_thread::get_id()) {}

GtkApp::~GtkApp() = default;

Result<void> GtkApp::init() {
  // Window positions and global key grabs need X11 (XWayland on a Wayland desktop).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return err("failed to open a display");
  std::string data_dir = settings_.data_dir;
  if (data_dir.empty()) {
    data_dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  }
  const std::string cache_dir = data_dir + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context_, context_.scheme.c_str(), on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, context_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context_.scheme.c_str());
  if (settings_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#ifdef SHELL_HAVE_X11_HOTKEYS
  shortcuts_ = std::make_unique<X11GlobalShortcuts>([this](const Hotkey& h, ShortcutState s) {
    if (settings_.shortcut_handler) settings_.shortcut_handler(*this, h, s);
  });
#else
  shortcuts_ = std::make_unique<NullShortcuts>();
#endif
  return {};
}

GlobalShortcuts& GtkApp::global_shortcuts_impl() { return *shortcuts_; }

WindowPtr GtkApp::get_window_impl(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<WindowPtr> GtkApp::windows_impl() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<WindowPtr> out;
  for (const auto& [_, w] : windows_) out.push_back(w);
  return out;
}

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
    windows_[c.label] = win;
  }
  if (auto r = win->build(); !r) {
    forget_window(c.label);
    return err(r.error());
  }
  win->load();
  return WindowPtr(win);
}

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
  for (auto& w : targets) w->deliver(item);
}

Result<void> GtkApp::emit_impl(const std::string& event, const json& payload) {
  emit_from("", event, payload, "");
  return {};
}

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
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err("no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    const int f = m ? gdk_monitor_get_scale_factor(m) : 1;
    return PhysicalPosition{x * f, y * f};
  });
}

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
    for (size_t start = 0; start < cmdline.size();) {
      size_t end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      args.push_back(cmdline.substr(start, end - start));
      start = end + 1;
    }
    std::vector<char*> argv;
    argv.push_back(exe);
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                  nullptr);
  }
  exit_impl(0);
}

void GtkApp::dispatch_impl(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!idle_scheduled_) idle_scheduled_ = schedule = true;
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, on_drain, this, nullptr);
}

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
  if (settings_.window_event) settings_.window_event(*this, win, e);
}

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

namespace {

// Messages nested this deep or deeper are refused before they are parsed: the host follows the
// nesting recursively when it copies and writes values (the relay's bound for events).
constexpr int kMaxMessageDepth = 128;

int hex4(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = s[k];
    const int h = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

// Why a page's message cannot be taken, told before parsing it; nullopt when it may be parsed.
std::optional<std::string> message_fault(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++depth >= kMaxMessageDepth) {
          return "invalid host call: the message is nested " + std::to_string(kMaxMessageDepth) +
                 " levels deep or more";
        }
      } else if (c == ']' || c == '}') {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        ++i;
        continue;
      }
      const int u = hex4(text.substr(i + 2));
      if (u < 0) continue;  // the parser names it
      const bool high = u >= 0xD800 && u <= 0xDBFF;
      const int next = high && text.substr(i + 6, 2) == "\\u" ? hex4(text.substr(i + 8)) : -1;
      if ((u >= 0xDC00 && u <= 0xDFFF) || (high && !(next >= 0xDC00 && next <= 0xDFFF))) {
        char code[16];
        std::snprintf(code, sizeof code, "%04x", u);
        return std::string("invalid host call: a string holds the lone surrogate \\u") + code +
               ", which is no Unicode text; strings sent to the host must be well-formed";
      }
      i += high ? 11 : 5;
    }
  }
  return std::nullopt;
}

}  // namespace

void GtkApp::handle_message(GtkWin& win, const std::string& text, WebKitScriptMessageReply* reply,
                            JSCContext* js) {
  auto responder = std::make_shared<ReplyResponder>(
      *this, std::static_pointer_cast<GtkWin>(get_window(win.label())), reply, js);
  if (auto fault = message_fault(text)) {
    responder->reject(*fault);
    return;
  }
  json message = json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("key") || !message["key"].is_string() ||
      message["key"].get<std::string>() != win.key() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    responder->reject("invalid host call");
    return;
  }
  const std::string origin = origin_of(webkit_web_view_get_uri(win.view()));
  if (origin != origin_) {
    responder->reject("calls from the origin " + origin + " are not allowed");
    return;
  }
  const std::string cmd = message["cmd"].get<std::string>();
  json args = message.contains("args") ? message["args"] : json::object();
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
  Invoke call;
  call.app = this;
  call.command = cmd;
  call.args = std::move(args);
  call.window = get_window(win.label());
  call.responder = responder;
  std::weak_ptr<GtkWin> weak = std::static_pointer_cast<GtkWin>(call.window);
  const std::uint64_t document = win.document();
  call.channel = [weak, document](const json& ref) -> Result<ChannelPtr> {
    if (!ref.is_string()) return err("invalid channel reference");
    auto id = parse_channel_ref(ref.get<std::string>());
    if (!id) return err("invalid channel reference");
    return ChannelPtr(std::make_shared<GtkChannel>(*id, weak, document));
  };
  if (!call.window) {
    responder->reject("window not found");
    return;
  }
  const bool taken = settings_.invoke && settings_.invoke(call);
  if (!taken) responder->reject("Command " + cmd + " not found");
}

Result<json> GtkApp::facility(GtkWin& win, const std::string& cmd, const json& args) {
  // One call of the page library: the calling window and the command's arguments.
  struct Call {
    GtkApp& app;
    GtkWin& win;
    std::shared_ptr<Window> self;
    const std::string& cmd;
    const json& args;
    std::optional<std::string> text_arg(const char* key) const {
      if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
      return args[key].get<std::string>();
    }
  };
  using Handler = Result<json> (*)(Call&);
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
         GFile* parent = g_file_get_parent(file);
         gchar* folder = parent ? g_file_get_path(parent) : g_strdup("/");
         GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
         bool shown = false;
         if (bus) {
           const gchar* uris[] = {uri, nullptr};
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
    Call call{*this, win, get_window(win.label()), cmd, args};
    return handler(call);
  }
  if (auto r = common_facility(*this, context_, settings_.data_dir, win.label(), cmd, args)) {
    return std::move(*r);
  }
  return err(cmd + " is not supported by this host");
}

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkApp*>(data)->automation_view();
}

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

Result<std::unique_ptr<App>> build_gtk(Settings settings, Context context) {
  auto app = std::make_unique<gtk::GtkApp>(std::move(settings), std::move(context));
  if (auto r = app->init(); !r) return err(r.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace shell
