/*
 * Drives host code without a real desktop: window requests change plain records and go into one
 * shared log, while events, shortcuts and page calls are fed in by the test through the handlers
 * in the settings. A window request first looks for a scripted failure, then logs itself, then
 * updates its field. Dispatched work waits in a queue until drain runs it on the calling thread,
 * which invoke and run_impl do as part of their own work. The app's mutex_ guards its maps and
 * logs and the queue has a lock of its own, but the windows' fields are read and written without
 * one.
 */
#include "shell/testing.hpp"

#include <chrono>
#include <cmath>
#include <sstream>

#include "shell/facility.hpp"

namespace shell::testing {
namespace {

std::string b(bool v) { return v ? "true" : "false"; }

// A granted request takes effect on the window's record.
template <typename T>
Result<void> granted(Result<void> r, T& field, T value) {
  // The request ran while the arguments were evaluated, so r already holds its outcome. After a
  // scripted failure the field keeps its old value, and a getter goes on reporting that.
  if (r) field = value;
  return r;
}

}  // namespace

// Copies the flags out of the config so that later requests change the live fields and leave
// config as it was given. Position stays at 0,0 and focused stays false whatever the config asks.
TestWindow::TestWindow(TestApp& app, const WindowConfig& c)
    : Window(c.label), config(c), app_(app) {
  visible = c.visible;
  decorations = c.decorations;
  always_on_top = c.always_on_top;
  skip_taskbar = c.skip_taskbar;
  resizable = c.resizable;
  double s = 1.0;
  // With no primary monitor, or an index past the list, the scale stays 1.0. The monitors are read
  // once here, so a test has to script them before it adds the window.
  if (app.primary >= 0 && app.primary < static_cast<int>(app.monitors.size())) {
    s = app.monitors[app.primary].scale_factor;
  }
  scale = s;
  // The config holds logical units and the record physical pixels: 800 x 600 on a primary monitor
  // scaled 1.5 becomes 1200 x 900.
  size = {static_cast<uint32_t>(std::lround(c.inner_size.width * s)),
          static_cast<uint32_t>(std::lround(c.inner_size.height * s))};
}

// Looked up anew on every call, so a test can add or remove a failure between two steps.
std::optional<Error> TestWindow::failure(const std::string& op) const {
  auto it = failures.find(op);
  if (it == failures.end()) return std::nullopt;
  return Error{it->second};
}

Result<void> TestWindow::request(const std::string& op, const std::string& args) {
  // A failing request returns before the log, so the log holds granted requests only.
  if (auto f = failure(op)) return *f;
  app_.log_request(label() + "." + op + "(" + args + ")");
  return {};
}

Result<bool> TestWindow::is_visible_impl() const {
  if (auto f = failure("is_visible")) return *f;
  return visible;
}
Result<PhysicalPosition> TestWindow::outer_position_impl() const {
  if (auto f = failure("outer_position")) return *f;
  return position;
}
Result<PhysicalSize> TestWindow::outer_size_impl() const {
  if (auto f = failure("outer_size")) return *f;
  return size;
}
Result<double> TestWindow::scale_factor_impl() const {
  if (auto f = failure("scale_factor")) return *f;
  return scale;
}
Result<std::optional<Monitor>> TestWindow::current_monitor_impl() const {
  if (auto f = failure("current_monitor")) return *f;
  // The outer optional says whether a test has scripted an answer, the inner one is the answer; an
  // override holding an empty inner value reports that the window is on no monitor.
  if (current_override) return *current_override;
  const double cx = position.x + size.width / 2.0, cy = position.y + size.height / 2.0;
  for (const auto& m : app_.monitors) {
    // The right and bottom edges are exclusive, so a centre on a shared border belongs to one
    // monitor. An 800 wide window at x = 1520 has its centre at 1920: outside a monitor spanning 0
    // to 1920, inside its neighbour starting at 1920.
    if (cx >= m.position.x && cx < m.position.x + static_cast<double>(m.size.width) &&
        cy >= m.position.y && cy < m.position.y + static_cast<double>(m.size.height)) {
      return std::optional<Monitor>(m);
    }
  }
  return std::optional<Monitor>();
}
Result<std::optional<Monitor>> TestWindow::primary_monitor_impl() const {
  if (auto f = failure("primary_monitor")) return *f;
  // Goes through the app, so its primary_failure text fails this getter too, besides the window's
  // own "primary_monitor" entry.
  return app_.primary_monitor();
}
Result<WindowState> TestWindow::state_impl() const {
  if (auto f = failure("state")) return *f;
  WindowState s;
  s.title = config.title;
  s.inner_position = position;  // no frame around the page here
  s.inner_size = size;
  s.visible = visible;
  s.focused = focused;
  s.minimized = minimized;
  s.maximized = maximized;
  s.fullscreen = fullscreen;
  s.decorated = decorations;
  s.resizable = resizable;
  s.always_on_top = always_on_top;
  s.dark = dark;
  // closable and enabled have no counterpart in the record and keep their WindowState defaults,
  // both true.
  return s;
}
Result<void> TestWindow::set_size_impl(PhysicalSize s) {
  return granted(request("set_size", std::to_string(s.width) + "," + std::to_string(s.height)),
                 size, s);
}
Result<void> TestWindow::set_position_impl(PhysicalPosition p) {
  return granted(request("set_position", std::to_string(p.x) + "," + std::to_string(p.y)), position,
                 p);
}
Result<void> TestWindow::set_decorations_impl(bool on) {
  return granted(request("set_decorations", b(on)), decorations, on);
}
Result<void> TestWindow::set_always_on_top_impl(bool on) {
  return granted(request("set_always_on_top", b(on)), always_on_top, on);
}
Result<void> TestWindow::set_skip_taskbar_impl(bool on) {
  return granted(request("set_skip_taskbar", b(on)), skip_taskbar, on);
}
Result<void> TestWindow::set_ignore_cursor_events_impl(bool on) {
  return granted(request("set_ignore_cursor_events", b(on)), ignore_cursor_events, on);
}
Result<void> TestWindow::set_resizable_impl(bool on) {
  return granted(request("set_resizable", b(on)), resizable, on);
}
Result<void> TestWindow::show_impl() { return granted(request("show", ""), visible, true); }
Result<void> TestWindow::hide_impl() { return granted(request("hide", ""), visible, false); }
Result<void> TestWindow::set_focus_impl() {
  return granted(request("set_focus", ""), focused, true);
}
Result<void> TestWindow::unminimize_impl() {
  return granted(request("unminimize", ""), minimized, false);
}
Result<void> TestWindow::minimize_impl() {
  return granted(request("minimize", ""), minimized, true);
}
Result<void> TestWindow::close_impl() {
  auto r = request("close", "");
  if (r) {
    closed = true;
    std::lock_guard lock(app_.mutex_);
    // Lookups by label stop finding the window and the label can be created again. Whoever still
    // holds the shared pointer keeps the record, with closed set.
    app_.windows_.erase(label());
  }
  return r;
}
Result<void> TestWindow::start_dragging_impl() { return request("start_dragging", ""); }

Result<void> TestShortcuts::register_impl(const Hotkey& h) {
  // Logged before the outcome is known, so refused registrations show up here too, unlike failed
  // window requests.
  log.push_back("register(" + hotkey_text(h) + ")");
  if (auto it = refuse.find(h.id); it != refuse.end()) return err(it->second);
  // As on X11: a chord this process already holds is not grabbed twice.
  if (registered.count(h.id)) return err("HotKey already registered: " + hotkey_text(h));
  registered.insert(h.id);
  return {};
}
Result<void> TestShortcuts::unregister_impl(const Hotkey& h) {
  log.push_back("unregister(" + hotkey_text(h) + ")");
  // Erasing an id that was not registered does nothing and still counts as success.
  registered.erase(h.id);
  return {};
}
Result<void> TestShortcuts::unregister_all_impl() {
  log.push_back("unregister_all()");
  // A scripted failure leaves the registered set untouched, so the old chords still report as
  // registered.
  if (unregister_all_failure) return err(*unregister_all_failure);
  registered.clear();
  return {};
}
bool TestShortcuts::is_registered_impl(const Hotkey& h) const { return registered.count(h.id); }

Result<void> TestChannel::deliver(json raw) {
  std::lock_guard lock(mutex_);
  raw_.push_back(std::move(raw));
  return {};
}
std::vector<json> TestChannel::raw() const {
  std::lock_guard lock(mutex_);
  return raw_;
}
std::vector<json> TestChannel::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<json> out;
  for (const auto& m : raw_) {
    // Entries without a message member, such as the end marker, are skipped, so positions here can
    // differ from those in raw().
    if (m.contains("message")) out.push_back(m["message"]);
  }
  return out;
}
bool TestChannel::ended() const {
  std::lock_guard lock(mutex_);
  // Looks at the last delivery only; anything delivered after the end marker makes this false
  // again.
  return !raw_.empty() && raw_.back().contains("end");
}

TestApp::TestApp(Settings settings) : settings_(std::move(settings)) {
  // Starts with a single monitor at index 0, which the default primary points to.
  monitors.push_back(Monitor{"primary", {0, 0}, {1920, 1080}, 1.0});
}

// Puts a window with default config in place without going through creation: neither created() nor
// the request log mentions it, and a record already under that label is replaced.
std::shared_ptr<TestWindow> TestApp::add_window(const std::string& label) {
  WindowConfig c;
  c.label = label;
  auto w = std::make_shared<TestWindow>(*this, c);
  std::lock_guard lock(mutex_);
  windows_[label] = w;
  return w;
}

std::shared_ptr<TestWindow> TestApp::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> TestApp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
void TestApp::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}
void TestApp::log_request(const std::string& entry) {
  std::lock_guard lock(mutex_);
  requests_.push_back(entry);
}
std::vector<std::pair<std::string, json>> TestApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}
std::vector<WindowConfig> TestApp::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::optional<int> TestApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}
bool TestApp::restarted() const {
  std::lock_guard lock(mutex_);
  return restarted_;
}

WindowPtr TestApp::get_window_impl(const std::string& label) const { return window(label); }

std::vector<WindowPtr> TestApp::windows_impl() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowPtr> out;
  // The map is sorted by label, so the order is alphabetical and not that of creation.
  for (const auto& [_, w] : windows_) out.push_back(w);
  return out;
}

// The scripted failure is checked first, then the label. Either refusal leaves the window map,
// created() and the request log as they were.
Result<WindowPtr> TestApp::create_window_impl(const WindowConfig& c) {
  std::lock_guard lock(mutex_);
  if (create_failure) return err(*create_failure);
  if (windows_.count(c.label))
    return err("a window with the label `" + c.label + "` already exists");
  auto w = std::make_shared<TestWindow>(*this, c);
  windows_[c.label] = w;
  created_.push_back(c);
  requests_.push_back(c.label + ".create()");
  return WindowPtr(w);
}

Result<void> TestApp::emit_impl(const std::string& event, const json& payload) {
  std::lock_guard lock(mutex_);
  if (emit_failure) return err(*emit_failure);
  emitted_.emplace_back(event, payload);
  return {};
}

Result<std::vector<Monitor>> TestApp::available_monitors_impl() const {
  std::lock_guard lock(mutex_);
  // Shares its failure text with the primary monitor query, so scripting one fails both.
  if (primary_failure) return err(*primary_failure);
  return monitors;
}

Result<PhysicalPosition> TestApp::cursor_position_impl() const {
  std::lock_guard lock(mutex_);
  return cursor;
}

Answer TestApp::facility(const std::string& window_label, const std::string& command, json args) {
  Answer a;
  a.answered = true;
  if (context.authority) {
    // The authority is asked with the app's own localhost origin. A returned text is the refusal
    // and ends the call before the facility runs.
    if (auto refusal = context.authority(window_label, context.scheme + "://localhost", command)) {
      a.error = *refusal;
      return a;
    }
  }
  auto r = common_facility(*this, context, settings_.data_dir, window_label, command, args);
  // Two layers: an empty r means the command is unknown to the shared facilities, while a filled
  // one carries either their value or their error.
  if (!r) {
    a.error = command + " is not supported by this host";
  } else if (*r) {
    a.value = std::move(r->value());
  } else {
    a.error = r->error();
  }
  return a;
}

Result<std::optional<Monitor>> TestApp::primary_monitor_impl() const {
  std::lock_guard lock(mutex_);
  if (primary_failure) return err(*primary_failure);
  if (primary < 0 || primary >= static_cast<int>(monitors.size())) {
    return std::optional<Monitor>();
  }
  return std::optional<Monitor>(monitors[primary]);
}

void TestApp::exit_impl(int code) {
  std::lock_guard lock(mutex_);
  // The first code wins: exit(3) followed by exit(0) leaves 3. Nothing stops here, the code is
  // just kept for run_impl and the test.
  if (!exit_code_) exit_code_ = code;
}

void TestApp::restart_impl() {
  std::lock_guard lock(mutex_);
  restarted_ = true;
}

void TestApp::dispatch_impl(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
  }
  queue_cv_.notify_all();
}

void TestApp::drain() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      // The job is taken out under the lock but run after its release, because it may dispatch
      // more work and queue_mutex_ is not recursive. Work added that way is run by this same loop,
      // so a job that always queues another would keep it from returning.
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

int TestApp::run_impl() {
  drain();
  return exit_code().value_or(0);
}

namespace {

// Keeps the answer to one call for the waiting test. The handler may answer from another thread,
// so the answer is written under the mutex and the waiter is then woken.
class TestResponder : public Responder {
 public:
  std::mutex mutex;
  std::condition_variable cv;
  Answer answer;

 protected:
  void resolve_impl(json value) override {
    std::lock_guard lock(mutex);
    answer.answered = true;
    answer.value = std::move(value);
    cv.notify_all();
  }
  void reject_impl(std::string error) override {
    std::lock_guard lock(mutex);
    answer.answered = true;
    answer.error = std::move(error);
    cv.notify_all();
  }
};

}  // namespace

Answer TestApp::invoke(const std::string& window_label, const std::string& command, json args,
                       int timeout_ms) {
  // Shared with the call, so a handler that keeps its copy can still answer after this function
  // has timed out and returned.
  auto responder = std::make_shared<TestResponder>();
  Invoke call;
  call.app = this;
  call.command = command;
  call.args = std::move(args);
  call.window = window(window_label);
  call.responder = responder;
  // Opens a recording channel from the reference in the page's arguments and files it under its
  // id, where channel() finds it. Reusing an id replaces the earlier channel in the map.
  call.channel = [this](const json& ref) -> Result<ChannelPtr> {
    if (!ref.is_string()) return err("invalid channel reference");
    auto id = parse_channel_ref(ref.get<std::string>());
    if (!id) return err("invalid channel reference");
    auto ch = std::make_shared<TestChannel>(*id);
    std::lock_guard lock(mutex_);
    channels_[*id] = ch;
    return ChannelPtr(ch);
  };
  // A missing handler counts the same as one that declines the call.
  bool taken = settings_.invoke && settings_.invoke(call);
  if (!taken) {
    responder->reject("Command " + command + " not found");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Queued work runs before the first look at the answer, and without the responder's lock,
    // since that work may itself resolve the call. Even a timeout of 0 gets one such pass.
    drain();
    std::unique_lock lock(responder->mutex);
    if (responder->answer.answered) return responder->answer;
    // Checked after the answer, so a result that arrives just at the deadline is still returned.
    // On a timeout the returned answer has answered false and neither value nor error.
    if (std::chrono::steady_clock::now() >= deadline) return responder->answer;
    // Another thread's dispatch signals the queue and not this condition variable, so the wait is
    // kept to 2 ms and the loop comes back to drain.
    responder->cv.wait_for(lock, std::chrono::milliseconds(2));
  }
}

std::shared_ptr<TestChannel> TestApp::channel(uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

void TestApp::fire_window_event(const std::string& label, const WindowEvent& e) {
  auto w = window(label);
  // An unknown label is ignored. A closed window has left the map, so an event fired for it
  // afterwards reaches no handler.
  if (w && settings_.window_event) settings_.window_event(*this, *w, e);
}

void TestApp::fire_shortcut(const Hotkey& h, ShortcutState s) {
  if (settings_.shortcut_handler) settings_.shortcut_handler(*this, h, s);
}

void TestApp::run_setup() {
  if (settings_.setup) settings_.setup(*this);
}

}  // namespace shell::testing
