// The relay under load and hostile input: a page that falls behind a full-speed server, answers
// and lines without end, heads that never come, pages that go away, URLs that try to get out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/sse_relay_fixture.hpp"

namespace {

using namespace quorel::testing::sse_relay;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro under -fsanitize=address. The load test then sends less and leaves out
// its memory limit.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Throws if the directory cannot be opened. Listing /proc/self/fd opens a descriptor of its own,
// which is counted too, so two counts can be compared but a single one is not exact.
size_t count_entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}
size_t thread_count() { return count_entries("/proc/self/task"); }
size_t fd_count() { return count_entries("/proc/self/fd"); }

// The first two fields of statm are total and resident size, in pages: 2560 resident pages of 4096
// bytes give 10 MiB. If the file cannot be read the result is 0.
size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Polls every 10 ms. The check after the deadline counts a condition that came true during the
// last sleep, and means that even a timeout of zero checks once.
template <class F>
bool eventually(F check, std::chrono::milliseconds timeout = 5s) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return check();
}

// A page that takes its messages in batches at its own pace, as the web view does: what is sent
// waits in a queue (the backlog) until the page's next batch. Checks that every event arrives
// once and in order; keeps nothing of them.
class SlowPage : public shell::Channel {
 public:
  SlowPage(size_t batch_bytes, std::chrono::microseconds pause)
      : Channel(1), batch_bytes_(batch_bytes), pause_(pause), reader_([this] { read(); }) {}
  // The flag is set under the mutex, so the reader cannot miss it between testing its condition
  // and going to sleep. The join must come before the members it uses are destroyed; messages
  // still queued are dropped.
  ~SlowPage() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    reader_.join();
  }

  // Bytes sent and not yet worked off, including the batch the page has in hand.
  size_t backlog() const override { return backlog_.load(); }
  // read() calls the function with mutex_ held, so it must not call back into on_progress,
  // wait_empty or a send on this channel: the mutex is not recursive.
  void on_progress(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    progress_ = std::move(fn);
  }

  // Waits until everything sent so far was taken.
  void wait_empty() {
    std::unique_lock lock(mutex_);
    // The reader holds the mutex while it takes and checks a batch, so an empty queue here means
    // that the last message was checked as well. The backlog may still be above zero, as the pause
    // for that batch comes later.
    cv_.wait(lock, [&] { return queue_.empty(); });
  }

  std::atomic<size_t> max_backlog{0};
  std::atomic<uint64_t> received{0};
  std::atomic<bool> in_order{true};
  std::atomic<bool> ended{false};

 protected:
  shell::Result<void> deliver(json raw) override {
    std::string text = raw.dump();
    // Counted before the message is queued: the other way round the reader could subtract it first
    // and wrap the unsigned count. The sum returned belongs to this very addition.
    const size_t now = backlog_ += text.size();
    size_t seen = max_backlog.load();
    // Raises the high-water mark without a lock. A failed exchange reloads `seen`, and the loop
    // ends once the stored mark is at least `now`.
    while (now > seen && !max_backlog.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(text));
    }
    cv_.notify_all();
    return {};
  }

 private:
  void read() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      size_t taken = 0;
      // Whole messages are taken until the batch size is reached, so a batch can exceed it by part
      // of one message, and a message larger than the batch still gets through.
      while (!queue_.empty() && taken < batch_bytes_) {
        const std::string text = std::move(queue_.front());
        queue_.pop_front();
        taken += text.size();
        check(text);
      }
      // Sending must go on while the page works, or the backlog could never build up.
      lock.unlock();
      std::this_thread::sleep_for(pause_);  // the page at work on the batch
      // Lowered only after the pause and before progress_ is called, so the callback finds the new
      // value.
      backlog_ -= taken;
      lock.lock();
      if (progress_) progress_();
      cv_.notify_all();
    }
  }

  // Reads the digits right after the first occurrence of the key: with "n": as key,
  // {"index":7,"message":{"n":7,"pad":… gives 7. A missing key, no digits or an overflow leaves
  // UINT64_MAX, which no real count here reaches, so it shows up as a mismatch.
  static uint64_t number_after(const std::string& text, std::string_view key) {
    const size_t at = text.find(key);
    uint64_t v = UINT64_MAX;
    if (at != std::string::npos) {
      const char* first = text.data() + at + key.size();
      std::from_chars(first, text.data() + text.size(), v);
    }
    return v;
  }

  // The wire form is {"index":i,"message":{"n":i,...}} or {"end":true,"index":count}.
  void check(const std::string& text) {
    // The count so far is also the next index expected: the first message must carry 0, and after
    // three messages the closing one must carry 3. Only the reader thread changes it.
    const uint64_t n = received;
    // A test for the prefix. It works because dump() writes the keys sorted, which puts "end"
    // before "index", while an event's message starts with "index".
    if (text.rfind("{\"end\":true", 0) == 0) {
      ended = true;
      if (number_after(text, "\"index\":") != n) in_order = false;
      return;
    }
    if (number_after(text, "\"index\":") != n || number_after(text, "\"n\":") != n) {
      in_order = false;
    }
    ++received;
  }

  size_t batch_bytes_;
  std::chrono::microseconds pause_;
  std::atomic<size_t> backlog_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::function<void()> progress_;
  bool stop_ = false;
  // Declared last so that the mutex, the queue and the flags exist before the thread that uses
  // them starts.
  std::thread reader_;
};

// Writes `total` bytes of 1 KiB event lines as fast as the socket takes them, then closes.
class FullSpeedServer {
 public:
  // Port 0 lets the system choose a free one. The acceptor listens as soon as it is built, so
  // url() is valid and a client can connect before serve() reaches accept.
  explicit FullSpeedServer(size_t total)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), total_(total) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FullSpeedServer() {
    asio::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/s";
  }
  uint64_t lines() const { return lines_; }

 private:
  // Serves one connection, whatever the request asks for. The loop ends at the total or at the
  // first write error, such as the client hanging up.
  void serve() {
    asio::error_code ec;
    asio::ip::tcp::socket s(io_);
    acceptor_.accept(s, ec);
    if (ec) return;
    asio::streambuf request;
    asio::read_until(s, request, "\r\n\r\n", ec);
    const std::string head = response_head(200);
    asio::write(s, asio::buffer(head), ec);
    std::string block;
    size_t sent = 0;
    while (!ec && sent < total_) {
      block.clear();
      // Lines are gathered into blocks of 256 KiB, 256 lines each, so that building and writing
      // them does not hold the stream back. 1 GiB is 4096 blocks.
      while (block.size() < 256 * 1024) {
        std::string line = "data: {\"n\":" + std::to_string(lines_++) + ",\"pad\":\"";
        // Pads the line to 1024 bytes, the 3 being the closing quote, brace and line feed. For n =
        // 7 the start has 20 bytes, so 1001 pad bytes follow: 20 + 1001 + 3 = 1024.
        line.append(1024 - line.size() - 3, 'x');
        block += line + "\"}\n";
      }
      // Blocks once the socket buffers are full, which is how a client that stops reading holds
      // this server back.
      asio::write(s, asio::buffer(block), ec);
      sent += block.size();
    }
    s.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  size_t total_;
  std::atomic<uint64_t> lines_{0};
  std::thread thread_;
};

TEST(SseLoad, AFullSpeedServerWaitsForAPageThatIsBehind) {
  // 1 GB at full speed; under the sanitizers, which slow the relay tenfold, 32 MiB, still 16 times
  // the backlog's bound (128 MiB took 106-120 s there, against the run's limit of 120 s).
  const size_t total = kSanitized ? (size_t{32} << 20) : (size_t{1} << 30);
  FullSpeedServer server(total);
  // At most about 256 KiB every 4 ms, some 64 MiB a second, so 1 GiB keeps this page busy for
  // about 16 s, while loopback can deliver faster.
  auto page = std::make_shared<SlowPage>(256 * 1024, 4ms);
  SseOptions o;
  o.idle_limit = 20s;
  const size_t rss_before = rss_bytes();
  // Starts at the value before, so the subtraction below cannot go under zero. Only the sampler
  // writes it while the stream runs, so a plain load and store are enough.
  std::atomic<size_t> rss_peak{rss_before};
  std::atomic<bool> running{true};
  std::thread sampler([&] {
    while (running) {
      rss_peak = std::max(rss_peak.load(), rss_bytes());
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto r = stream_sse_request(server.url(), "{}", std::nullopt, page, o);
  // The call may return while the page still has messages queued; the counts are comparable only
  // after these are taken.
  page->wait_empty();
  running = false;
  sampler.join();
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(page->ended);
  EXPECT_EQ(page->received.load(), server.lines());
  EXPECT_TRUE(page->in_order);
  // What waits for the page stays near the bound (one chunk of the client past it)...
  EXPECT_LE(page->max_backlog.load(), o.max_backlog + 256 * 1024);
  // ...and the process does not grow with the stream (not measurable under the sanitizers, whose
  // quarantine keeps freed memory resident).
  if (!kSanitized) {
    // A relay that kept the stream in memory would grow by about 1 GiB, far past these 64 MiB.
    EXPECT_LT(rss_peak.load() - rss_before, size_t{64} << 20)
        << "peak " << (rss_peak.load() >> 20) << " MiB, before " << (rss_before >> 20) << " MiB";
  }
}

TEST(SseLoad, ErrorBodiesAndLinesAreCapped) {
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    std::vector<std::string> messages;
    std::string error;
  };
  const std::string big_error(4 << 20, 'e');
  // A JSON string that is opened and never closed, 9 MiB long against the cap of 8 MiB.
  const std::string long_line = "data: \"" + std::string(9 << 20, 'l');
  // Both sides of the body cap are covered: exactly 64 KiB comes back whole and unmarked, more is
  // cut and marked. For lines, an end that comes too late does not help: the event before is kept,
  // and "data: 2" after it is not relayed.
  const std::vector<Case> cases = {
      {"error body past the cap",
       response_head(500, {{"Content-Type", "text/plain"}}),
       big_error,
       {},
       "HTTP 500: " + std::string(64 * 1024, 'e') + " [cut at 64 KiB]"},
      {"error body at the cap",
       response_head(500, {{"Content-Type", "text/plain"}}),
       std::string(64 * 1024, 'e'),
       {},
       "HTTP 500: " + std::string(64 * 1024, 'e')},
      {"a line without end",
       response_head(200),
       "data: 1\n" + long_line,
       {"1"},
       "SSE line longer than 8 MiB: the stream was ended"},
      {"a long line with its end",
       response_head(200),
       "data: 1\n" + long_line + "\"\ndata: 2\n",
       {"1"},
       "SSE line longer than 8 MiB: the stream was ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.set_default(Script{c.head, {{0ms, c.body}}});
    auto channel = std::make_shared<shell::testing::TestChannel>(1);
    const auto r = stream_sse_request(server.url(), "{}", std::nullopt, channel);
    ASSERT_FALSE(r.ok());
    // Size and equality are tested apart so that a failure does not print the whole text; 80
    // characters are enough to tell.
    EXPECT_EQ(r.error().size(), c.error.size());
    EXPECT_TRUE(r.error() == c.error) << r.error().substr(0, 80) << "…";
    std::vector<std::string> got;
    for (const auto& m : channel->messages()) got.push_back(m.dump());
    EXPECT_EQ(got, c.messages);
    EXPECT_TRUE(channel->ended());
  }
}

TEST(SseLoad, UrlsThatTryToGetOutAreRefusedBeforeAnyRequest) {
  HttpTestServer server;
  const std::string port = std::to_string(server.port());
  // The slash after the port matters: without it the URL with a backslash behind the port would
  // match the prefix too.
  auto scope = [&](std::string_view url) {
    return url.rfind("http://127.0.0.1:" + port + "/", 0) == 0;
  };
  struct Case {
    const char* name;
    std::string url;
    std::string error;
  };
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it; as a plain literal the text would end before
  // it. The URLs with a user name fail the scope's prefix as well, yet the expected error names
  // the user name, so that check has to come first.
  const std::vector<Case> cases = {
      {"NUL", server.url("/echo") + "\0http://evil.example/"s,
       "HTTP request failed: the URL holds a NUL character"},
      {"user-info", "http://user:pw@127.0.0.1:" + port + "/s",
       "HTTP request failed: the URL must not carry a user name or password"},
      {"user name only", "http://user@127.0.0.1:" + port + "/s",
       "HTTP request failed: the URL must not carry a user name or password"},
      {"another host", "http://127.0.0.2:" + port + "/s",
       "HTTP request failed: url not allowed by the HTTP scope: http://127.0.0.2:" + port + "/s"},
      {"the host behind a backslash", "http://127.0.0.1:" + port + "\\@127.0.0.2/s", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SseOptions o;
    o.url_allowed = scope;
    auto channel = std::make_shared<shell::testing::TestChannel>(1);
    const auto r = stream_sse_request(c.url, "{}", std::nullopt, channel, o);
    ASSERT_FALSE(r.ok());
    // An empty text means that the call must fail, in whatever words.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(channel->messages().empty());
    EXPECT_TRUE(channel->ended());
  }
  EXPECT_TRUE(server.requests().empty());
}

// Leaves the process-wide scope as it is, so it depends on the other tests putting the build's
// scope back.
TEST(SseLoad, TheCommandStreamsOnlyFromTheBackEndsOrigins) {
  HttpTestServer server;
  shell::testing::TestApp app(quorel::host::make_settings());
  app.add_window("floater");
  const auto a = invoke_stream(app, server.url(), "{}", 3);
  ASSERT_TRUE(a.error);
  EXPECT_EQ(*a.error, "HTTP request failed: url not allowed by the HTTP scope: " + server.url());
  EXPECT_TRUE(app.channel(3)->ended());
  EXPECT_TRUE(server.requests().empty());
}

// A page's channel whose page can be made to go away.
class PageChannel : public shell::Channel {
 public:
  explicit PageChannel(uint64_t id) : Channel(id) {}
  std::atomic<bool> gone{false};
  bool receiver_gone() const override { return gone; }
  void on_progress(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    progress_ = std::move(fn);
  }
  void leave() {
    // Set before the callback runs, so that a stream woken by it finds the page gone. It is atomic
    // because receiver_gone() reads it without the mutex.
    gone = true;
    std::lock_guard lock(mutex_);
    if (progress_) progress_();
  }

 protected:
  shell::Result<void> deliver(json) override { return {}; }

 private:
  std::mutex mutex_;
  std::function<void()> progress_;
};

class Recorder : public shell::Responder {
 public:
  // A promise takes one value: a second answer to the same call would throw.
  std::promise<std::string> answer;  // "null" or the rejection text

 protected:
  void resolve_impl(json v) override { answer.set_value(v.dump()); }
  void reject_impl(std::string e) override { answer.set_value(e); }
};

struct Call {
  std::shared_ptr<PageChannel> channel;
  std::shared_ptr<Recorder> responder;
  std::future<std::string> answer;
};

// Starts a stream through the command handler and returns while it runs. The future is taken
// before the handler gets the responder, so even an immediate refusal is kept.
Call start_stream(const std::string& url, uint64_t id) {
  Call c{std::make_shared<PageChannel>(id), std::make_shared<Recorder>(), {}};
  c.answer = c.responder->answer.get_future();
  shell::Invoke call;
  call.command = "stream_sse_request";
  call.args = json{{"url", url}, {"body", "{}"}, {"onEvent", "__channel__:" + std::to_string(id)}};
  call.responder = c.responder;
  // Hands out this call's channel whatever the argument says; the copy of the pointer keeps it
  // alive as long as the handler holds the function.
  call.channel = [ch = c.channel](const json&) -> shell::Result<shell::ChannelPtr> {
    return shell::ChannelPtr(ch);
  };
  EXPECT_TRUE(quorel::host::invoke_handler(call));
  return c;
}

TEST(SseLoad, StreamsWithoutAHeadEndWhenTheirPageGoesAndAreBoundedInNumber) {
  HttpTestServer server;
  server.set_default(Script{"", {}});  // never answers
  quorel::host::set_stream_url_scope({});
  // Whatever the client and the proxy settings set up once per process is there before counting.
  (void)quorel::host::proxy_for(server.url());
  // Counted with the server already running, so its own threads and descriptors are part of the
  // baseline.
  const size_t threads_before = thread_count();
  const size_t fds_before = fd_count();

  std::vector<Call> calls;
  for (int i = 0; i < quorel::host::MAX_STREAMS; ++i) {
    calls.push_back(start_stream(server.url(), static_cast<uint64_t>(i)));
  }
  // All places must be taken before one more is tried, and a request at the server proves that its
  // stream runs.
  ASSERT_TRUE(server.wait_for_requests(quorel::host::MAX_STREAMS, 10s));
  // One more is refused at once, and starts nothing.
  auto extra = start_stream(server.url(), 99);
  ASSERT_EQ(extra.answer.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(extra.answer.get(), "HTTP request failed: too many streams at once (at most 16)");
  for (auto& c : calls) EXPECT_EQ(c.answer.wait_for(0ms), std::future_status::timeout);

  const auto left = Clock::now();
  // All pages leave before the first wait, so the 3 s checked below cover the streams together and
  // not one after another.
  for (auto& c : calls) c.channel->leave();
  for (auto& c : calls) {
    ASSERT_EQ(c.answer.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(c.answer.get(), "HTTP request failed: the page that asked for the stream is gone");
  }
  EXPECT_LT(Clock::now() - left, 3s);
  calls.clear();
  extra = {};
  server.close_connections();  // the server's own ends of the connections
  // An answer can come before its thread has ended, hence the polling.
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }))
      << thread_count() << " threads, " << threads_before << " before";
  EXPECT_TRUE(eventually([&] { return fd_count() <= fds_before; }))
      << fd_count() << " descriptors, " << fds_before << " before";
  // The places are free again.
  auto again = start_stream(server.url(), 100);
  // The server counts from its start: 16 streams and this one. The refused one never reached it.
  EXPECT_TRUE(server.wait_for_requests(quorel::host::MAX_STREAMS + 1, 10s));
  again.channel->leave();
  EXPECT_EQ(again.answer.wait_for(3s), std::future_status::ready);
  // The scope is shared by the whole process; later tests expect the build's own.
  quorel::host::set_stream_url_scope(quorel::context::stream_scope_allows);
}

// Names the stream by its channel id alone. Gives "null" or the rejection text, or "no answer"
// after one second.
std::string cancel_stream(uint64_t id) {
  auto responder = std::make_shared<Recorder>();
  auto answer = responder->answer.get_future();
  shell::Invoke call;
  call.command = "cancel_sse_request";
  call.args = json{{"onEvent", "__channel__:" + std::to_string(id)}};
  call.responder = responder;
  EXPECT_TRUE(quorel::host::invoke_handler(call));
  return answer.wait_for(1s) == std::future_status::ready ? answer.get() : "no answer";
}

TEST(SseLoad, KeepAliveStreamsThePageGaveUpOnAreCancelledAndFreeTheirPlaces) {
  // A back-end that sends nothing but comment lines keeps a stream alive for ever.
  HttpTestServer server;
  std::vector<quorel::testing::Step> keep_alive;
  // 3000 lines at 20 ms last 60 s, longer than the test needs, so the streams end by being
  // cancelled and not by running out.
  for (int i = 0; i < 3000; ++i) keep_alive.push_back({20ms, ": keep-alive\n"});
  server.set_default(sse_script(std::move(keep_alive)));
  quorel::host::set_stream_url_scope({});

  std::vector<Call> calls;
  for (int i = 0; i < quorel::host::MAX_STREAMS; ++i) {
    calls.push_back(start_stream(server.url(), static_cast<uint64_t>(i + 1)));
  }
  ASSERT_TRUE(server.wait_for_requests(quorel::host::MAX_STREAMS, 10s));
  auto refused = start_stream(server.url(), 17);
  ASSERT_EQ(refused.answer.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(refused.answer.get(), "HTTP request failed: too many streams at once (at most 16)");

  // A channel without a running stream: nothing to do.
  EXPECT_EQ(cancel_stream(99), "null");
  for (auto& c : calls) EXPECT_EQ(c.answer.wait_for(0ms), std::future_status::timeout);
  const auto cancelled = Clock::now();
  EXPECT_EQ(cancel_stream(1), "null");
  ASSERT_EQ(calls[0].answer.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(calls[0].answer.get(), "HTTP request failed: the page gave up on the stream");
  EXPECT_LT(Clock::now() - cancelled, 3s);
  EXPECT_TRUE(calls[0].channel->sent() == 0);
  // Its place is free: the seventeenth stream runs now, the others are untouched.
  auto seventeenth = start_stream(server.url(), 17);
  EXPECT_TRUE(server.wait_for_requests(quorel::host::MAX_STREAMS + 1, 10s));
  // Watched for a moment, as a refusal would arrive quickly.
  EXPECT_EQ(seventeenth.answer.wait_for(200ms), std::future_status::timeout);
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].answer.wait_for(0ms), std::future_status::timeout) << i;
  }
  // Id 17 is the stream that took the freed place. Cancelling all of them leaves nothing running
  // for the next test.
  for (uint64_t id = 2; id <= 17; ++id) EXPECT_EQ(cancel_stream(id), "null");
  for (size_t i = 1; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].answer.wait_for(3s), std::future_status::ready) << i;
  }
  ASSERT_EQ(seventeenth.answer.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(seventeenth.answer.get(), "HTTP request failed: the page gave up on the stream");
  quorel::host::set_stream_url_scope(quorel::context::stream_scope_allows);
}

}  // namespace
