// The audio-capture probe over the PulseAudio protocol (PulseAudio itself or PipeWire's
// pulse server): one threaded main loop and context, connected once and then reused.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>

#include "platform/audio_probe.hpp"

namespace platform {
namespace {

// One wait on the loop, ended by its callback or by a timer.
struct Wait {
  pa_threaded_mainloop* loop;
  bool done = false;
  bool timed_out = false;
};

void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* w = static_cast<Wait*>(userdata);
  w->timed_out = true;
  pa_threaded_mainloop_signal(w->loop, 0);
}

class PulseConnection {
 public:
  ~PulseConnection() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  // A connected context, or nullptr when the server cannot be reached in time.
  static std::shared_ptr<PulseConnection> connect(std::chrono::milliseconds timeout) {
    auto c = std::make_shared<PulseConnection>();
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return nullptr;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(c->loop_);
    c->context_ = pa_context_new(api, "quorel-audio-probe");
    if (!c->context_) return nullptr;
    pa_context_set_state_callback(
        c->context_,
        [](pa_context*, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        c->loop_);
    // Only ask a running server; never start one.
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return nullptr;
    }
    if (pa_threaded_mainloop_start(c->loop_) < 0) return nullptr;
    pa_threaded_mainloop_lock(c->loop_);
    bool ready = c->wait(timeout, [&] {
      const pa_context_state_t s = pa_context_get_state(c->context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    ready = ready && pa_context_get_state(c->context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(c->loop_);
    return ready ? c : nullptr;
  }

  // Whether the server answers its server information (the default source among it).
  bool server_info(std::chrono::milliseconds timeout) {
    pa_threaded_mainloop_lock(loop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    struct Reply {
      pa_threaded_mainloop* loop;
      bool answered = false;
    } reply{loop_};
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info*, void* userdata) {
          // The default source's name may be empty or missing: the server answered all the same.
          auto* r = static_cast<Reply*>(userdata);
          r->answered = true;
          pa_threaded_mainloop_signal(r->loop, 0);
        },
        &reply);
    bool ok = false;
    if (op) {
      wait(timeout, [&] {
        return reply.answered || pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
      });
      ok = reply.answered;
      // A late answer must not reach the reply on this stack.
      if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  bool broken() {
    pa_threaded_mainloop_lock(loop_);
    const bool b = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    pa_threaded_mainloop_unlock(loop_);
    return b;
  }

 private:
  // With the loop locked: waits until done() or the timeout.
  template <class Done>
  bool wait(std::chrono::milliseconds timeout, Done done) {
    Wait w{loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &tv, on_timer, &w);
    while (!done() && !w.timed_out) pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
    return !w.timed_out || done();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

std::atomic<std::shared_ptr<PulseConnection>> cached;

// The cached connection, or a new one stored with compare-and-swap: a thread that loses the
// race drops its own and uses the stored one.
std::shared_ptr<PulseConnection> connection(std::chrono::milliseconds timeout) {
  if (auto c = cached.load()) return c;
  auto made = PulseConnection::connect(timeout);
  if (!made) return nullptr;
  std::shared_ptr<PulseConnection> expected;
  if (cached.compare_exchange_strong(expected, made)) return made;
  return expected;
}

}  // namespace

bool probe_default_audio_source(std::chrono::milliseconds timeout) {
  // Twice at most: a kept connection may have died with its server since the last probe.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto c = connection(timeout);
    if (!c) return false;
    if (c->server_info(timeout)) return true;
    if (!c->broken()) return false;
    auto expected = c;
    cached.compare_exchange_strong(expected, nullptr);
  }
  return false;
}

}  // namespace platform
