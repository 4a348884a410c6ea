/*
 * Gathers the launch options, the application context and the callbacks that the shell calls back
 * into. make_settings only stores function pointers and flags; setup_app and handle_window_event
 * do their work later, when the shell calls them with the live app. Failures at set-up are printed
 * as warnings and start-up goes on, while a failed context build goes back to the caller as an
 * error.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "lib/alt_key_hook.hpp"
#include "lib/dispatch.hpp"
#include "lib/floater.hpp"
#include "lib/shortcut_rules.hpp"
#include "lib/shortcuts.hpp"
#include "quorel/context/context.hpp"

namespace quorel::host {
namespace {

constexpr size_t CONTEXT_STACK = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<shell::Context> context;
};

// The pthread entry point: the result travels through the job and not the return value, so a
// failed build just leaves `context` empty for the caller to find after the join.
void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  auto built = context::build_app_context(context::embedded_assets());
  if (built) job->context = std::move(built.value());
  return nullptr;
}

}  // namespace

LaunchOptions parse_launch_options(int argc, char** argv) {
  LaunchOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--automation") {
      o.automation = true;
    } else if (a == "--data-dir" && i + 1 < argc) {
      // Taking the next argument here also skips it in the loop. A trailing "--data-dir" with
      // nothing after it matches no branch and is ignored; when the option is repeated, the last
      // one wins.
      o.data_dir = argv[++i];
    } else if (a.rfind("--data-dir=", 0) == 0) {
      // 11 is the length of "--data-dir=", so "--data-dir=/tmp/q" gives "/tmp/q".
      o.data_dir = a.substr(11);
    }
  }
  return o;
}

shell::Result<shell::Context> build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK);
  ContextJob job;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code and does not set errno, hence strerror(rc).
  if (rc != 0) {
    return shell::err(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_setname_np(thread, "context");
  // `job` lives on this stack frame, so the join must come before it is read or the function
  // returns.
  pthread_join(thread, nullptr);
  if (!job.context) return shell::err("error: the generated context failed during creation");
  return std::move(*job.context);
}

std::optional<std::string> wayland_warning(const char* session_type, const char* wayland_display) {
  // Either sign is enough. A null pointer or an empty WAYLAND_DISPLAY counts as unset.
  const bool wayland = (session_type && std::string_view(session_type) == "wayland") ||
                       (wayland_display && *wayland_display);
  if (!wayland) return std::nullopt;
  return "Warning: this is a Wayland session: Quorel runs through XWayland, so Shift+X, F9, "
         "push-to-talk and the Alt taps work only while a Quorel window has the keyboard focus; "
         "log in to an X11 session to use them over other programs.";
}

shell::Settings make_settings() {
  shell::Settings s;
  s.opener = true;
  s.http = true;
  s.global_shortcut = true;
  s.shortcut_handler = handle_global_shortcut;
  s.setup = setup_app;
  s.window_event = handle_window_event;
  s.invoke = invoke_handler;
  return s;
}

void setup_app(shell::App& app) {
  auto& shortcuts = app.global_shortcuts();
  // Must run before the registrations below, or it would drop them too.
  if (auto r = shortcuts.unregister_all(); !r) {
    std::cerr << "Warning: Failed to unregister existing shortcuts: " << r.error() << '\n';
  }
  if (auto r = register_toggle_shortcut(app, default_toggle_shortcut()); !r) {
    std::cerr << "Warning: Failed to register global toggle shortcut (Shift+X): " << r.error()
              << '\n'
              << "The app will continue without the global hotkey. You can still use the "
                 "floater from the main window."
              << '\n';
  }
  register_open_floater_hotkey(app);
  register_default_ptt_shortcut(app);
  start_alt_key_hook(app);
}

void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& e) {
  // Losing the focus is when the floater is put on top again; gaining it does nothing.
  if (window.label() == FLOATER_LABEL && e.kind == shell::WindowEventKind::Focused && !e.focused) {
    (void)window.set_always_on_top(true);
    return;
  }
  if (window.label() == MAIN_LABEL && e.kind == shell::WindowEventKind::CloseRequested) {
    if (auto floater = app.get_window(FLOATER_LABEL)) (void)floater->close();
    app.exit(0);
  }
}

}  // namespace quorel::host
