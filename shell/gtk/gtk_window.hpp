// A window of the WebKitGTK backend: its GTK window and web view, the geometry requests, the
// queue of messages to its page and the shape of a see-through window. Internal to the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/operations.hpp"

namespace shell::gtk {

class GtkApp;
class AboveFullscreen;

class GtkWin : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  GtkWin(GtkApp& app, const WindowConfig& config);
  ~GtkWin() override;
  GtkApp& app() const { return app_; }

  // Main thread.
  Result<void> build();
  void load();
  // Any thread: queued and flushed in order on the main loop. A channel item carries the
  // document it was made for; after a reload it goes nowhere.
  void deliver(const json& item, std::optional<std::uint64_t> document = std::nullopt);
  // The same with the item as JSON text (shell/page_item.hpp).
  void deliver_text(std::string item, std::optional<std::uint64_t> document = std::nullopt);
  void flush();
  // Main thread: runs `fn` once everything queued so far has reached the page, so a call's
  // answer never overtakes the channel messages sent before it.
  void after_delivered(std::function<void()> fn);
  WebKitWebView* view() const { return view_; }
  const std::string& key() const { return key_; }
  const WindowConfig& config() const { return config_; }
  void on_destroyed();
  // Main thread: the window manager has configured the window; what it confirms of the asked
  // geometry is read from the window again.
  void on_configured();
  bool alive() const { return window_ != nullptr; }
  // Main thread: cuts a see-through window to its page's painted area while the screen has no
  // compositing manager, and undoes that when one starts.
  void update_shaping();
  // Main thread: the page painted or its view changed size; its shape is read again.
  void shape_changed();

  // Any thread. Bytes queued for the page and not yet taken by it (the batch in flight
  // included); whether the window is gone; the page's document (counted up at each load).
  size_t backlog() const { return backlog_.load(); }
  bool closed() const { return closed_.load(); }
  std::uint64_t document() const { return document_.load(); }
  // Any thread: `fn` is called after each batch the page took, and when the window or its
  // document goes; an empty function removes the entry.
  void set_progress_listener(const void* key, std::function<void()> fn);
  void document_changed();  // main thread

 protected:
  SHELL_WINDOW_OPERATIONS

 private:
  template <class F>
  auto act(F fn) const -> decltype(fn());
  int scale() const;
  void take_shape_snapshot();
  void shape_to(cairo_surface_t* surface);
  void apply_input_shape(cairo_region_t* region);  // nullptr: the whole window
  friend void follow_compositing(GtkWidget* window, GtkWin* win);
  // Snapshots follow the page's paints, at most one per SHAPE_INTERVAL_MS.
  static constexpr guint SHAPE_INTERVAL_MS = 250;
  bool shaping_ = false;             // main thread: set while the screen is not composited
  bool shape_dirty_ = false;         // main thread: painted since the last snapshot began
  guint shape_timer_ = 0;            // main thread: the next snapshot, when one is due
  gint64 shape_taken_at_ = 0;        // main thread: when the last snapshot began (monotonic µs)
  bool shape_in_flight_ = false;     // main thread
  cairo_region_t* shape_ = nullptr;  // main thread: the shape applied last
  bool ignore_cursor_events_ = false;
  // Geometry asked for that the window manager has not confirmed yet: the getters answer with it,
  // so a rule run right after another sees the other's requests. A request the window manager
  // leaves unanswered for ASKED_GRACE_MS counts as refused (main thread).
  std::optional<PhysicalPosition> asked_position_;
  std::optional<PhysicalSize> asked_size_;
  static constexpr guint ASKED_GRACE_MS = 1000;
  guint asked_timer_ = 0;
  void asked_for();
  void forget_asked();
  PhysicalPosition real_position() const;
  PhysicalSize real_size() const;
  std::unique_ptr<AboveFullscreen> above_;  // main thread

  struct Queued {
    std::string text;  // the item's JSON text
    std::optional<std::uint64_t> document;
  };
  // One evaluation the page has not answered yet.
  struct Flight {
    std::uint64_t id = 0;
    std::vector<Queued> items;
    size_t bytes = 0;       // backlog taken with it, stale items left out of it included
    size_t kept = 0;        // of those, the bytes of its items: what goes again if it fails
    std::uint64_t end = 0;  // items taken up to its end
    bool single = false;    // a message of a failed batch, sent on its own
  };

  GtkApp& app_;
  WindowConfig config_;
  std::string key_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Asked for, whether or not a window manager applies it.
  bool keep_above_ = config_.always_on_top;
  WebKitUserContentManager* ucm_ = nullptr;
  std::mutex outbox_mutex_;
  std::deque<Queued> outbox_;
  bool flush_scheduled_ = false;
  std::uint64_t enqueued_ = 0;     // under outbox_mutex_
  std::uint64_t taken_ = 0;        // main thread: items taken from the outbox so far
  std::uint64_t delivered_ = 0;    // main thread
  std::deque<Flight> flights_;     // main thread: in the order sent
  std::uint64_t last_flight_ = 0;  // main thread: the id of the last evaluation sent
  // Main thread: a batch failed; what went after it is waited for before anything goes again.
  std::optional<Flight> failed_;
  std::vector<Queued> skipped_;  // main thread: items the page left out behind the failed batch
  size_t singles_ = 0;           // under outbox_mutex_: front items to send one at a time
  std::atomic<size_t> backlog_{0};
  std::atomic<bool> closed_{false};
  std::atomic<std::uint64_t> document_{0};
  std::mutex progress_mutex_;
  std::map<const void*, std::function<void()>> progress_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters_;  // main thread
  void delivered_up_to(std::uint64_t seq);
  void send_batch(std::vector<Queued> items, size_t bytes, bool single);
  // taken: the page took the batch in (false: it left it out behind a failed one).
  void batch_done(bool ok, bool taken, const std::string& error);
  void retry_failed();
  void report_dropped(const Flight& f, const std::string& error) const;
  void notify_progress();
  friend void flushed(GObject*, GAsyncResult*, gpointer);
};

}  // namespace shell::gtk
