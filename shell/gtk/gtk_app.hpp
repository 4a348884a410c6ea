// WebKitGTK 4.1 + GTK 3 backend on X11: the application. Internal to the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtk_window.hpp"
#include "shell/app.hpp"
#include "shell/operations.hpp"

namespace shell::gtk {

class GtkApp : public App {
 public:
  GtkApp(Settings settings, Context context);
  ~GtkApp() override;

  Result<void> init();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs fn on the main thread and waits for its result.
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    dispatch([task] { (*task)(); });
    return future.get();
  }

  const Settings& settings() const { return settings_; }
  const Context& context() const { return context_; }
  // Where the app's own pages come from: the context's scheme on localhost.
  const std::string& origin() const { return origin_; }
  WebKitWebContext* web_context() const { return web_context_; }
  Result<std::optional<Monitor>> primary_monitor_main() const;
  void forget_window(const std::string& label);
  void handle_message(GtkWin& win, const std::string& text, WebKitScriptMessageReply* reply,
                      JSCContext* js);
  void window_event(GtkWin& win, const WindowEvent& e);
  // Main thread: a key the page of one of the windows left unhandled.
  void key_left_by_page(const GdkEventKey& key);
  void drain_queue();
  WebKitWebView* automation_view();

 protected:
  SHELL_APP_OPERATIONS
  GlobalShortcuts& global_shortcuts_impl() override;

 private:
  Result<json> facility(GtkWin& win, const std::string& cmd, const json& args);
  Result<WindowPtr> create_window_main(const WindowConfig& c);
  void emit_from(const std::string& source, const std::string& event, const json& payload,
                 const std::string& target);

  Settings settings_;
  Context context_;
  std::string origin_;
  std::thread::id main_thread_;
  WebKitWebContext* web_context_ = nullptr;
  mutable std::recursive_mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWin>> windows_;
  std::mutex queue_mutex_;
  std::vector<std::function<void()>> queue_;
  bool idle_scheduled_ = false;
  bool running_ = false;
  int exit_code_ = 0;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  // The global-shortcut facility's side of the keyboard focus (no-ops without X11 hotkeys).
  std::function<void(bool)> focus_inside_ = [](bool) {};
  std::function<bool(unsigned, unsigned, bool)> key_left_ = [](unsigned, unsigned, bool) {
    return false;
  };
  guint focus_check_ = 0;  // main thread: looks whether the focus left the program
  void follow_focus(bool focused);
  int automation_count_ = 0;
};

}  // namespace shell::gtk
