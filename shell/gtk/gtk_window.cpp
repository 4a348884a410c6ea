/*
 * Runs one top-level GTK window with a WebKit view in it. build() creates both and connects their
 * signals, and load() can then open the configured path under the app's origin. The signal
 * handlers receive the GtkWin as a raw pointer and pass events on to the application object.
 * Window operations go through act(), which fails once the GTK window is gone. Requested geometry
 * is kept until the window reports it or a timer expires, and the getters read it first. GTK's
 * destroy signal ends it all in on_destroyed().
 */
#include "gtk_window.hpp"

#include <random>

#include "above_fullscreen.hpp"
#include "gtk_app.hpp"
#include "gtk_support.hpp"
#include "media_permission.hpp"
#include "shaping.hpp"

namespace shell::gtk {
namespace {

// Lets a unique_ptr give GLib memory back through g_free, as the string from jsc_value_to_string
// requires.
template <class T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;

// Without a GPU, WebKit draws a composited page from a buffer kept upside down and mirrors the
// rectangle of a redraw that covers part of the window: an expose (the window's shape taking an
// area back, another window moved off it) filled the wrong rows and left the exposed area black.
// Such windows are redrawn whole; WebKit's own frames already are.
void redraw_whole(GdkWindow* window, cairo_region_t* region) {
  // The region uses the window's own coordinates, hence the origin at 0, 0. A union can only
  // enlarge it, so no area already marked for redraw is lost.
  const cairo_rectangle_int_t all = {0, 0, gdk_window_get_width(window),
                                     gdk_window_get_height(window)};
  cairo_region_union_rectangle(region, &all);
}

// Gives 32 hex digits of 4 bits each, 128 bits in all. The digits need no escaping when build()
// pastes the key into a script.
std::string random_key() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string k;
  for (int i = 0; i < 32; ++i) k += hex[rd() % 16];
  return k;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, because find would then match at every position.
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

// Hands the page's message and its reply object to the application. A value without text arrives
// as an empty string, and TRUE stops the signal from going to further handlers.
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
  // Responses are left to WebKit's default. This has to come before the cast below, which fits
  // just the navigation and new-window decisions.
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

// Returning FALSE lets GTK's own focus handler run after this one. That handler keeps the active
// state which state_impl() reads through gtk_window_is_active; TRUE would leave it stale.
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

// Reached only by keys the page did not handle (the web view hands those back to the window).
gboolean on_key_left(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->app().key_left_by_page(event->key);
  return FALSE;
}

// Connected ahead of the window's own handling, unlike the key-press handler, so a release is
// reported before the page has a say in it.
gboolean on_key_release(GtkWidget*, GdkEvent* event, gpointer data) {
  static_cast<GtkWin*>(data)->app().key_left_by_page(event->key);
  return FALSE;
}

// The window still exists while CloseRequested goes out. GTK then destroys it because of the
// FALSE, and on_destroyed() follows with Destroyed.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  app.window_event(*win, {WindowEventKind::CloseRequested, false});
  return FALSE;  // the close is never refused
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  // Confirmed requests are dropped before the event goes out, so a listener that asks for the
  // position or size gets the current state. The same signal covers resizes, so Moved is sent for
  // those as well.
  win->on_configured();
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
  // The view's URI is the requested one when a load starts and the final one, after redirects, at
  // the commit. Access is worked out at both points, so a redirect to another origin takes it away
  // again.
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
  // The question is passed through "%s" because the product name may contain a percent sign, which
  // GTK would otherwise read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "%s needs it to hear your dictation.", product.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Deny", GTK_RESPONSE_REJECT, "Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // gtk_dialog_run spins a nested main loop: this call waits while other events are still
  // dispatched, so window state can change before it returns. Closing the dialog without a choice
  // gives another response and counts as a denial.
  const bool allowed = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return allowed;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // One object serves the whole process, so whatever answer it keeps is shared by all windows and
  // not asked for per view.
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
    // A request for microphone and camera together stays Other, as does one for the camera alone;
    // Microphone means audio and nothing else.
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      kind = MediaRequest::Microphone;
    }
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    kind = MediaRequest::DeviceList;
  }
  // The question is passed as a function, so decide() determines whether the user is asked at all.
  // The preset answer is looked up inside it and thus goes through the same rules as a click.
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

void on_view_close(WebKitWebView*, gpointer data) {
  // An automation session closing the view closes its window like the system would.
  auto* win = static_cast<GtkWin*>(data);
  auto& app = *static_cast<GtkApp*>(g_object_get_data(G_OBJECT(win->view()), "shell-app"));
  // Destroying a window from code raises no delete-event, so the CloseRequested that on_delete
  // would send is sent here, before the close.
  app.window_event(*win, {WindowEventKind::CloseRequested, false});
  (void)win->close();
}

}  // namespace

// Creates no GTK object yet; that is left to build(), which can report failure. keep_above_ takes
// its first value from config_ and relies on config_ being declared before it.
GtkWin::GtkWin(GtkApp& app, const WindowConfig& config)
    : Window(config.label), app_(app), config_(config), key_(random_key()) {}

// The timers hold a raw pointer to this object, so one left running would fire on freed memory.
// After on_destroyed() both timer ids are already 0, but shape_ is released here.
GtkWin::~GtkWin() {
  if (shape_timer_) g_source_remove(shape_timer_);
  if (shape_) cairo_region_destroy(shape_);
  if (asked_timer_) g_source_remove(asked_timer_);
}

// Every operation that touches window_ through here does so inside on_main. The check for a
// missing window sits in the callback and not before it, because the window can be destroyed
// between the call and its turn on the main thread.
template <class F>
auto GtkWin::act(F fn) const -> decltype(fn()) {
  return app_.on_main([this, fn]() -> decltype(fn()) {
    if (!window_) return err("window not found");
    return fn();
  });
}

// The fallback of 1 keeps the factor usable as a multiplier and divisor when there is no window.
int GtkWin::scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

Result<void> GtkWin::build() {
  ucm_ = webkit_user_content_manager_new();
  for (const auto& source : app_.context().init_scripts) {
    // Each window fills in its own copy, since the script list belongs to the application and is
    // reused for the next window. The label goes through js_string_body because it may hold quotes
    // or backslashes.
    std::string s = source;
    replace_all(s, "__HOST_KEY__", key_);
    replace_all(s, "__HOST_LABEL__", js_string_body(config_.label));
    WebKitUserScript* script =
        webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, script);
    webkit_user_script_unref(script);
  }
  // Connected before the handler is registered, so that no message arrives without a listener. The
  // part after "::" must equal the registered name, or the signal does not reach on_message.
  g_signal_connect(ucm_, "script-message-with-reply-received::__host__", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, "__host__", nullptr);

  // WebKit accepts these three properties at construction only, so they cannot be set later with
  // the other settings.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", ucm_, "is-controlled-by-automation",
                                       app_.settings().automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the manager, so ucm_ stays valid just as long as the view
  // does.
  g_object_unref(ucm_);
  // Many handlers find the application through this entry and dereference it unchecked, so it must
  // be set before any signal can fire.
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
  // three times the memory of painting the page in one piece, and no faster. A see-through
  // window's page is composited all the same: painted in one piece over a clear background, what
  // it stopped painting stayed on screen.
  static const bool gpu = has_render_node();
  if (!gpu && !config_.transparent)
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
    // The GDK window takes its visual when it is realized further down, so the choice has to be
    // made before that. App-paintable keeps GTK from drawing the theme background behind the clear
    // page.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // The configured sizes go to GTK as they are, in logical pixels; set_size_impl() takes physical
  // ones and divides.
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
  // The pixel data must match the dimensions exactly, or GdkPixbuf would read past its end: 32 by
  // 32 needs 4096 bytes. The cast makes the product a size_t, and an icon that does not fit is
  // skipped.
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
  // Connected after the default handler, which offers the key to the focused web view first. A key
  // accepted there stops the signal before it gets here.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_key_left), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key_release), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_widget_show(GTK_WIDGET(view_));
  // Creates the GDK window without showing it. The invalidate handler needs one even if the window
  // is configured to start hidden, and so does set_ignore_cursor_events_impl().
  gtk_widget_realize(window_);
  if (config_.transparent && !gpu)
    gdk_window_set_invalidate_handler(gtk_widget_get_window(window_), redraw_whole);
  above_ = std::make_unique<AboveFullscreen>(window_);
  above_->set_enabled(config_.always_on_top);
  if (config_.transparent) {
    follow_compositing(window_, this);
    update_shaping();
  }
  // Showing comes last, so that stacking and shaping are set up before the window first appears.
  if (config_.visible) {
    gtk_widget_show(window_);
    if (config_.focused) gtk_window_present(GTK_WINDOW(window_));
  }
  return {};
}

// The path gets a leading slash if it has none: "settings" becomes "/settings" and an empty url
// becomes "/". build() must have run, as it creates the view.
void GtkWin::load() {
  std::string path = config_.url;
  if (path.empty() || path[0] != '/') path = "/" + path;
  webkit_web_view_load_uri(view_, (app_.origin() + path).c_str());
}

// Runs inside GTK's destroy signal. The timers go first, because their callbacks would otherwise
// run for a window that no longer exists.
void GtkWin::on_destroyed() {
  forget_asked();
  if (shape_timer_) g_source_remove(shape_timer_);
  shape_timer_ = 0;
  shaping_ = false;
  above_.reset();
  // From here on act() answers with an error. closed_ is set before notify_progress() so that a
  // listener woken by it already sees the window as closed.
  window_ = nullptr;
  view_ = nullptr;
  closed_ = true;
  notify_progress();  // streams for this window end now
  // Answers still waiting for channel messages go now; the page is gone.
  delivered_up_to(UINT64_MAX);
  app_.window_event(*this, {WindowEventKind::Destroyed, false});
  // Stays last: the application may let go of this object here, so no member is used afterwards.
  app_.forget_window(label());
}

Result<bool> GtkWin::is_visible_impl() const {
  return act([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != FALSE; });
}

// GTK counts in logical pixels, so at scale 2 a window at 100, 50 is reported as 200, 100.
PhysicalPosition GtkWin::real_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  const int s = scale();
  return PhysicalPosition{x * s, y * s};
}

PhysicalSize GtkWin::real_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  const int s = scale();
  return PhysicalSize{static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s)};
}

Result<PhysicalPosition> GtkWin::outer_position_impl() const {
  return act([this]() -> Result<PhysicalPosition> {
    return asked_position_ ? *asked_position_ : real_position();
  });
}

Result<PhysicalSize> GtkWin::outer_size_impl() const {
  return act([this]() -> Result<PhysicalSize> { return asked_size_ ? *asked_size_ : real_size(); });
}

void GtkWin::asked_for() {
  // One timer serves both requests, and a new one restarts the wait for both: a position asked for
  // at 0 ms and a size at 800 ms both lapse at 1800 ms if unconfirmed.
  if (asked_timer_) g_source_remove(asked_timer_);
  asked_timer_ = g_timeout_add(
      ASKED_GRACE_MS,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<GtkWin*>(self);
        // The running source is removed by the return value, so its id is cleared first; otherwise
        // forget_asked() would remove it a second time.
        w->asked_timer_ = 0;
        w->forget_asked();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWin::forget_asked() {
  asked_position_.reset();
  asked_size_.reset();
  if (asked_timer_) g_source_remove(asked_timer_);
  asked_timer_ = 0;
}

void GtkWin::on_configured() {
  if (!window_) return;
  // Just an exact match confirms a request. A configure event with other values, such as an
  // intermediate step, leaves it pending for a later event or the timer.
  if (asked_position_ && real_position() == *asked_position_) asked_position_.reset();
  if (asked_size_ && real_size() == *asked_size_) asked_size_.reset();
  // With nothing left to confirm, this call is made to cancel the timer.
  if (!asked_position_ && !asked_size_) forget_asked();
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
    // The page's position is the GDK window's origin plus the view's offset inside it, scaled
    // last: origin 100, 50 with offset 0, 30 at scale 2 gives 200, 160. An unrealized window
    // counts as origin 0, 0.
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
    // A theme counts as dark by its name's ending too, so "Adwaita-dark" does even without the
    // preference. g_object_get returned a copy of the name, which is freed below.
    s.dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return s;
  });
}

Result<void> GtkWin::set_size_impl(PhysicalSize s) {
  return act([this, s]() -> Result<void> {
    const int f = scale();
    // Division rounds down to whole logical pixels, and the floor of 1 is there because GTK
    // rejects a size of 0.
    const int w = std::max(1, static_cast<int>(s.width / f));
    const int h = std::max(1, static_cast<int>(s.height / f));
    // A fixed-size window takes its size from its size request, not from resizes.
    if (!gtk_window_get_resizable(GTK_WINDOW(window_))) gtk_widget_set_size_request(window_, w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    // The rounded size is remembered, not the one passed in: at scale 2 a width of 801 becomes 400
    // logical and 800 physical. An odd 801 could never equal real_size() and would wait for the
    // timer.
    asked_size_ = PhysicalSize{static_cast<uint32_t>(w * f), static_cast<uint32_t>(h * f)};
    // If the window already has this size, no configure event may follow to confirm it, so the
    // request is dropped at once.
    if (real_size() == *asked_size_) asked_size_.reset();
    asked_for();
    return {};
  });
}

Result<void> GtkWin::set_position_impl(PhysicalPosition p) {
  return act([this, p]() -> Result<void> {
    const int f = scale();
    gtk_window_move(GTK_WINDOW(window_), p.x / f, p.y / f);
    // Rounded to what GTK can express, as for sizes. Integer division goes toward zero, so at
    // scale 2 an x of -101 becomes -100.
    asked_position_ = PhysicalPosition{p.x / f * f, p.y / f * f};
    asked_for();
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
    // While events are ignored, or no shaping is active, the painted shape plays no part.
    // Otherwise shape_ is used, which is null until a shape has been applied and then stands for
    // the whole window.
    if (on || !shaping_) {
      apply_input_shape(nullptr);
    } else {
      // Uncomposited: the input region follows the painted area again.
      apply_input_shape(shape_);
    }
    return {};
  });
}

// GTK sizes a fixed window by its size request, so the current size is pinned as the request
// before resizing is turned off; without that the window could shrink. Turning it on clears the
// request with -1, or the pinned size would remain as a minimum.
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

// Presenting raises the window and asks for its activation; the grab then directs the keyboard to
// the page within it.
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

// The destroy signal is emitted during this call, so on_destroyed() has already run and window_ is
// null when it returns.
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
    // The drag needs the pointer's position on the screen, and no GDK event is at hand to take it
    // from, so the device is asked. The drag is then started as one made with button 1.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The user places the window now.
    forget_asked();
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

}  // namespace shell::gtk
