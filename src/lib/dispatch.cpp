/*
 * Looks up a command by its exact name, runs its body and passes the outcome to the call's
 * responder as a resolve or a reject. Sync bodies run inside invoke_handler, Task bodies run
 * through runtime::spawn on a copy of the call, and a stream takes one of MAX_STREAMS places
 * before it goes to runtime::spawn_blocking. Running streams are listed by window label and
 * channel id so that a cancel call can find them. The URL scope and the stream list each have
 * their own mutex, and the places are counted in an atomic.
 */
#include "lib/dispatch.hpp"

#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

#include "lib/args.hpp"
#include "lib/floater.hpp"
#include "lib/runtime.hpp"
#include "lib/shortcuts.hpp"
#include "lib/sse_relay.hpp"
#include "permissions/permissions.hpp"
#include "quorel/context/capability.hpp"

namespace quorel::host {
namespace {

using shell::json;
using Answer = shell::Result<json>;
using Body = std::function<Answer(shell::Invoke&)>;

enum class Runs { Sync, Task, Stream };

// The stream entry has an empty body, and calling an empty std::function throws, so invoke_handler
// must branch on Stream before it reaches the code that calls body.
struct Command {
  Runs runs;
  Body body;
};

// Reads one argument or returns the reader's error from the enclosing body.
#define READ_ARG(var, expr)                               \
  auto var##_read = (expr);                               \
  if (!var##_read) return shell::err(var##_read.error()); \
  auto var = std::move(var##_read.value())

Answer done(const shell::Result<void>& r) {
  if (!r) return shell::err(r.error());
  return json(nullptr);
}

Answer greet(shell::Invoke& c) {
  READ_ARG(name, args::text(c.command, c.args, "name"));
  return json("Hello, " + name + "! Greetings from Quorel.");
}

Answer hide_floater(shell::Invoke& c) {
  auto floater = c.app->get_window(FLOATER_LABEL);
  if (!floater) return json(nullptr);
  return done(floater->hide());
}

Answer log_to_terminal(shell::Invoke& c) {
  READ_ARG(message, args::text(c.command, c.args, "message"));
  std::cout << message << '\n' << std::flush;
  return json(nullptr);
}

// Both arguments are read before a window is touched, so a bad one changes nothing. The event goes
// out last, after focus and unminimize have succeeded.
Answer open_main_window_with_report(shell::Invoke& c) {
  READ_ARG(report_id, args::int32(c.command, c.args, "reportId"));
  READ_ARG(open_validation, args::boolean(c.command, c.args, "openValidation"));
  shell::WindowPtr target = c.app->get_window(MAIN_LABEL);
  if (!target) {
    auto all = c.app->windows();
    if (all.empty()) return shell::err("Main window not found");
    target = all.front();
  }
  if (auto r = target->set_focus(); !r) return shell::err(r.error());
  if (auto r = target->unminimize(); !r) return shell::err(r.error());
  json payload = json::object();
  payload["report_id"] = report_id;
  payload["open_validation"] = open_validation;
  return done(c.app->emit("open-report-with-validation", payload));
}

// Hold this for each use of the reference stream_scope returns: replacing a std::function while
// another thread reads it is a data race.
std::mutex scope_mutex;
std::function<bool(std::string_view)>& stream_scope() {
  static std::function<bool(std::string_view)> scope = context::stream_scope_allows;
  return scope;
}

std::atomic<int> running_streams{0};

// Holds one of the MAX_STREAMS places for as long as its task lives.
class StreamSlot {
 public:
  // Adds first and judges by the old count, so two threads cannot both get the last place. With a
  // limit of 16, the sixteenth caller sees 15 and gets a place; the seventeenth sees 16, takes its
  // add back and gets null.
  static std::shared_ptr<StreamSlot> take() {
    if (running_streams.fetch_add(1) >= MAX_STREAMS) {
      running_streams.fetch_sub(1);
      return nullptr;
    }
    return std::shared_ptr<StreamSlot>(new StreamSlot);
  }
  ~StreamSlot() { running_streams.fetch_sub(1); }

 private:
  StreamSlot() = default;
};

// The running streams by the calling window and the page's channel, so that the page can
// cancel one it gave up on.
using StreamKey = std::pair<std::string, uint64_t>;
class RunningStream;
// Guards the map below and also the slot_ of each listed stream, which a cancel on one thread and
// the destructor on another may both reset.
std::mutex running_mutex;
// A multimap, since nothing here stops two streams from naming the same window and channel. The
// pointers own nothing; each is removed by its stream's destructor before the object goes.
std::multimap<StreamKey, RunningStream*> running_by_channel;

// Gives no key when onEvent is absent, not a string or not a channel reference. A stream without a
// key still holds a place but is not listed, so cancel_sse cannot find it.
std::optional<StreamKey> stream_key(const shell::Invoke& c) {
  const auto ref = c.args.find("onEvent");
  if (ref == c.args.end() || !ref->is_string()) return std::nullopt;
  const auto id = shell::parse_channel_ref(ref->get<std::string>());
  if (!id) return std::nullopt;
  return StreamKey(c.window ? c.window->label() : std::string(), *id);
}

// One stream from the call until its task ends: its place and its cancel handle.
class RunningStream {
 public:
  RunningStream(std::optional<StreamKey> key, std::shared_ptr<StreamSlot> slot)
      : key_(std::move(key)), slot_(std::move(slot)), cancel_(std::make_shared<StreamCancel>()) {
    // Listing comes last, when slot_ and cancel_ are set, because another thread may call give_up
    // as soon as the lock is released.
    if (!key_) return;
    std::lock_guard lock(running_mutex);
    running_by_channel.emplace(*key_, this);
  }
  ~RunningStream() {
    std::lock_guard lock(running_mutex);
    // Reset under the lock because give_up may do the same from another thread. If it already has,
    // the pointer is null and the place is not given back twice.
    slot_.reset();
    if (!key_) return;
    auto [first, last] = running_by_channel.equal_range(*key_);
    for (auto it = first; it != last; ++it) {
      if (it->second == this) {
        running_by_channel.erase(it);
        break;
      }
    }
  }
  RunningStream(const RunningStream&) = delete;
  RunningStream& operator=(const RunningStream&) = delete;
  // Needs no lock: cancel_ is set in the constructor and not reassigned afterwards.
  const std::shared_ptr<StreamCancel>& cancel() const { return cancel_; }

  // With running_mutex held. The place is free at once: a page that gives up on a stream and
  // starts another one is not refused while the first one winds down.
  void give_up() {
    cancel_->cancel();
    slot_.reset();
  }

 private:
  std::optional<StreamKey> key_;
  std::shared_ptr<StreamSlot> slot_;
  std::shared_ptr<StreamCancel> cancel_;
};

// channel_ref is called for its error alone; the lookup uses stream_key, the same function that
// keyed the stream when it started. The window label is part of the key, so the same channel id in
// another window is not touched.
Answer cancel_sse(shell::Invoke& c) {
  READ_ARG(ref, args::channel_ref(c.command, c.args, "onEvent"));
  (void)ref;
  if (const auto key = stream_key(c)) {
    // Held over the whole loop: a stream's destructor needs this mutex to unlist itself, so no
    // pointer found here can dangle before give_up returns.
    std::lock_guard lock(running_mutex);
    auto [first, last] = running_by_channel.equal_range(*key);
    for (auto it = first; it != last; ++it) it->second->give_up();
  }
  return json(nullptr);  // a stream that has ended already needs nothing
}

// Runs on the blocking thread with the place already taken. An argument error returns early like
// any other result, and the task then frees the place.
Answer stream_sse(shell::Invoke& c, const std::shared_ptr<StreamCancel>& cancel) {
  READ_ARG(url, args::text(c.command, c.args, "url"));
  READ_ARG(body, args::text(c.command, c.args, "body"));
  READ_ARG(token, args::optional_text(c.command, c.args, "authToken"));
  READ_ARG(ref, args::channel_ref(c.command, c.args, "onEvent"));
  auto channel = c.channel(ref);
  if (!channel) return shell::err(channel.error());
  SseOptions options;
  options.cancel = cancel;
  {
    std::lock_guard lock(scope_mutex);
    options.url_allowed = stream_scope();
  }
  return done(stream_sse_request(url, body, token, channel.value(), options));
}

// Built on the first call and not changed after, so threads can read it without a lock and
// references to its entries stay valid.
const std::map<std::string, Command, std::less<>>& table() {
  static const std::map<std::string, Command, std::less<>> t = {
      {"greet", {Runs::Sync, greet}},
      {"restart_app",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          c.app->restart();
          return json(nullptr);
        }}},
      {"hide_floater", {Runs::Sync, hide_floater}},
      {"toggle_floater",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(expanded, args::boolean(c.command, c.args, "expanded"));
          return done(toggle_floater(*c.window, expanded));
        }}},
      {"log_to_terminal", {Runs::Sync, log_to_terminal}},
      // Run by invoke_handler, which gives each stream its place and its cancel handle.
      {"stream_sse_request", {Runs::Stream, nullptr}},
      {"cancel_sse_request", {Runs::Sync, cancel_sse}},
      {"open_floater_window",
       {Runs::Task,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(expand, args::optional_bool(c.command, c.args, "expand"));
          return done(show_or_create_floater(*c.app, expand.value_or(false)));
        }}},
      {"update_ptt_shortcut",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(modifiers, args::text_list(c.command, c.args, "modifiers"));
          READ_ARG(code, args::text(c.command, c.args, "code"));
          return done(update_ptt_shortcut(*c.app, modifiers, code));
        }}},
      {"get_default_shortcut",
       {Runs::Sync, [](shell::Invoke&) -> Answer { return get_default_shortcut(); }}},
      {"update_global_shortcut",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(modifiers, args::text_list(c.command, c.args, "modifiers"));
          READ_ARG(code, args::text(c.command, c.args, "code"));
          return done(update_global_shortcut(*c.app, modifiers, code));
        }}},
      {"set_floater_report_mode",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(enabled, args::boolean(c.command, c.args, "enabled"));
          return done(set_floater_report_mode(*c.window, enabled));
        }}},
      {"set_window_always_on_top",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(on, args::boolean(c.command, c.args, "alwaysOnTop"));
          return done(set_window_always_on_top(*c.window, on));
        }}},
      {"resize_floater_to_content",
       {Runs::Sync,
        [](shell::Invoke& c) -> Answer {
          READ_ARG(height, args::float64(c.command, c.args, "height"));
          return done(resize_floater_to_content(*c.window, height));
        }}},
      {"check_microphone_permission",
       {Runs::Task,
        [](shell::Invoke&) -> Answer { return permissions::check_microphone_permission(); }}},
      {"request_microphone_permission",
       {Runs::Task,
        [](shell::Invoke&) -> Answer { return permissions::request_microphone_permission(); }}},
      {"open_system_microphone_settings",
       {Runs::Task,
        [](shell::Invoke&) -> Answer {
          return done(permissions::open_system_microphone_settings());
        }}},
      {"check_accessibility_permission",
       {Runs::Task,
        [](shell::Invoke&) -> Answer { return permissions::check_accessibility_permission(); }}},
      {"request_accessibility_permission",
       {Runs::Task,
        [](shell::Invoke&) -> Answer { return permissions::request_accessibility_permission(); }}},
      {"open_accessibility_settings",
       {Runs::Task,
        [](shell::Invoke&) -> Answer { return done(permissions::open_accessibility_settings()); }}},
      {"open_main_window_with_report", {Runs::Sync, open_main_window_with_report}},
  };
  return t;
}

void answer(shell::Invoke& c, Answer a) {
  if (a) {
    c.responder->resolve(std::move(a.value()));
  } else {
    c.responder->reject(a.error());
  }
}

}  // namespace

void set_stream_url_scope(std::function<bool(std::string_view url)> allowed) {
  std::lock_guard lock(scope_mutex);
  stream_scope() = std::move(allowed);
}

// True means the name is known, not that the command succeeded: failures go through the responder,
// and Task and Stream calls may still be running.
bool invoke_handler(shell::Invoke& call) {
  const auto it = table().find(call.command);
  if (it == table().end()) return false;
  const Command& cmd = it->second;
  if (cmd.runs == Runs::Sync) {
    Answer a = cmd.body(call);
    // restart_app never answers.
    if (call.command != "restart_app") answer(call, std::move(a));
    return true;
  }
  if (cmd.runs == Runs::Stream) {
    auto slot = StreamSlot::take();
    if (!slot) {
      answer(call, shell::err("HTTP request failed: too many streams at once (at most " +
                              std::to_string(MAX_STREAMS) + ")"));
      return true;
    }
    // Listed before the task is spawned, so a cancel that arrives before the task starts still
    // finds the stream.
    auto running = std::make_shared<RunningStream>(stream_key(call), std::move(slot));
    runtime::spawn_blocking([c = call, running]() mutable {
      answer(c, stream_sse(c, running->cancel()));
      c = {};  // the channel and the answer go before the place is given back
      running.reset();
    });
    return true;
  }
  // The task may outlive this call, so it takes copies of the body and the invoke instead of
  // references to them.
  runtime::spawn([body = cmd.body, c = call]() mutable { answer(c, body(c)); });
  return true;
}

}  // namespace quorel::host
