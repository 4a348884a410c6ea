// The window's queue of messages to its page: items are joined into batches, at most two
// evaluations are in flight, and a failed batch goes again one message at a time.
#include "page_channel.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "gtk_app.hpp"

namespace shell::gtk {

void GtkWin::deliver(const json& item, std::optional<std::uint64_t> document) {
  deliver_text(item.dump(-1, ' ', false, json::error_handler_t::replace), document);
}

void GtkWin::deliver_text(std::string item, std::optional<std::uint64_t> document) {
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
  JSCValue* v =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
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

namespace {
// The page's side of a batch (shell/js/core.js). The batch goes as an argument, a string value
// the page hands to JSON.parse: as a literal in a script the engine would lex it as source
// first, which costs several times the parse.
constexpr std::string_view kDeliverBody =
    "return window.__HOST_INTERNALS__&&window.__HOST_INTERNALS__.deliver(batch,id,after)";

// The batch's text as a string value without a copy: GLib checks it is UTF-8 when it is read.
GVariant* string_value(std::unique_ptr<std::string> text) {
  auto* s = text.release();
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, s->c_str(), s->size() + 1, FALSE,
      [](gpointer p) { delete static_cast<std::string*>(p); }, s);
}
}  // namespace

void GtkWin::send_batch(std::vector<Queued> items, size_t bytes, bool single) {
  // The batch as the JSON text of an array of items, with its id and the id of the evaluation
  // still in flight before it (0: none), so that the page leaves it out when that one failed.
  Flight f{++last_flight_, std::move(items), bytes, 0, taken_, single};
  for (const auto& q : f.items) f.kept += q.text.size();
  auto batch = std::make_unique<std::string>();
  batch->reserve(f.kept + f.items.size() + 1);
  batch->push_back('[');
  for (size_t i = 0; i < f.items.size(); ++i) {
    if (i > 0) batch->push_back(',');
    *batch += f.items[i].text;
  }
  batch->push_back(']');
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "batch", string_value(std::move(batch)));
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_uint64(f.id));
  g_variant_builder_add(&args, "{sv}", "after",
                        g_variant_new_uint64(flights_.empty() ? 0 : flights_.back().id));
  // Ours until the call has read it, whether or not the web view keeps a reference of its own.
  GVariant* values = g_variant_ref_sink(g_variant_builder_end(&args));
  flights_.push_back(std::move(f));
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverBody.data(), static_cast<gssize>(kDeliverBody.size()), values, nullptr,
      nullptr, nullptr, flushed, new std::shared_ptr<GtkWin>(shared_from_this()));
  g_variant_unref(values);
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

}  // namespace shell::gtk
