// In-process backend for unit tests: windows are plain records, every request is logged in
// order ("floater.set_size(330,128)"), monitors are scripted and any getter or request can be
// made to fail with a given text.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "shell/app.hpp"
#include "shell/operations.hpp"

namespace shell::testing {

class TestApp;

class TestWindow : public Window {
 public:
  TestWindow(TestApp& app, const WindowConfig& config);

  // Live state; tests may set it directly before a rule runs.
  WindowConfig config;
  bool visible = false;
  PhysicalPosition position;
  PhysicalSize size;
  double scale = 1.0;
  bool decorations = true, always_on_top = false, skip_taskbar = false;
  bool ignore_cursor_events = false, resizable = true, focused = false, minimized = false;
  bool closed = false;
  bool maximized = false, fullscreen = false, dark = false;
  // A monitor to report as current; unset means the monitor holding the window's centre.
  std::optional<std::optional<Monitor>> current_override;
  // Operation name ("set_size", "outer_position", ...) -> error text it answers.
  std::map<std::string, std::string> failures;

 protected:
  SHELL_WINDOW_OPERATIONS

 private:
  Result<void> request(const std::string& op, const std::string& args);
  std::optional<Error> failure(const std::string& op) const;
  TestApp& app_;
};

class TestShortcuts : public GlobalShortcuts {
 public:
  std::set<uint32_t> registered;           // ids
  std::map<uint32_t, std::string> refuse;  // id -> error text of a refused registration
  std::optional<std::string> unregister_all_failure;
  std::vector<std::string> log;  // "register(shift+KeyX)", "unregister_all()"

 protected:
  Result<void> register_impl(const Hotkey&) override;
  Result<void> unregister_impl(const Hotkey&) override;
  Result<void> unregister_all_impl() override;
  bool is_registered_impl(const Hotkey&) const override;
};

class TestChannel : public Channel {
 public:
  explicit TestChannel(uint64_t id) : Channel(id) {}
  std::vector<json> raw() const;
  std::vector<json> messages() const;  // the message members, in index order
  bool ended() const;

 protected:
  Result<void> deliver(json raw) override;

 private:
  mutable std::mutex mutex_;
  std::vector<json> raw_;
};

struct Answer {
  bool answered = false;
  std::optional<json> value;
  std::optional<std::string> error;
};

class TestApp : public App {
 public:
  explicit TestApp(Settings settings = {});

  // Scripted desktop: monitors and which one is primary (-1: none).
  std::vector<Monitor> monitors;
  int primary = 0;
  std::optional<std::string> primary_failure;
  std::optional<std::string> create_failure;
  std::optional<std::string> emit_failure;
  PhysicalPosition cursor;
  // What the application context hands the shell: names, authority, scopes.
  Context context;

  std::shared_ptr<TestWindow> add_window(const std::string& label);
  std::shared_ptr<TestWindow> window(const std::string& label) const;

  // Every request in order, "label.op(args)".
  std::vector<std::string> requests() const;
  void clear_requests();
  std::vector<std::pair<std::string, json>> emitted() const;
  std::vector<WindowConfig> created() const;
  std::optional<int> exit_code() const;
  bool restarted() const;
  TestShortcuts& shortcuts() { return shortcuts_; }
  // Hands the host a real hotkey service instead of the recording one (not owned).
  void use_shortcuts(GlobalShortcuts* service) { service_ = service; }

  // Delivers a page call from the window to the invoke handler and waits (running dispatched
  // work) until it is answered or the timeout passes. Untaken calls answer the shell's
  // "Command X not found". The default wait is generous: a call still running when a test
  // gives up would outlive the app it was made on (sanitizer builds on a loaded machine).
  Answer invoke(const std::string& window, const std::string& command, json args,
                int timeout_ms = 30000);
  // A page library's facility command ("window.title") from the window, decided by the
  // context's authority as the real backend does, then answered by the shell.
  Answer facility(const std::string& window, const std::string& command, json args = {});
  std::shared_ptr<TestChannel> channel(uint64_t id) const;
  // Runs dispatched work queued so far.
  void drain();
  void fire_window_event(const std::string& label, const WindowEvent& e);
  void fire_shortcut(const Hotkey& h, ShortcutState s);
  void run_setup();

  void log_request(const std::string& entry);

 protected:
  SHELL_APP_OPERATIONS
  GlobalShortcuts& global_shortcuts_impl() override { return service_ ? *service_ : shortcuts_; }

 private:
  friend class TestWindow;
  Settings settings_;
  mutable std::recursive_mutex mutex_;
  std::map<std::string, std::shared_ptr<TestWindow>> windows_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::string, json>> emitted_;
  std::vector<WindowConfig> created_;
  std::map<uint64_t, std::shared_ptr<TestChannel>> channels_;
  std::optional<int> exit_code_;
  bool restarted_ = false;
  TestShortcuts shortcuts_;
  GlobalShortcuts* service_ = nullptr;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace shell::testing
