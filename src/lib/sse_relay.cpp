#include "lib/sse_relay.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <thread>

#include "lib/text_decoding.hpp"

namespace quorel::host {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

void init_curl_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// A header value may hold visible ASCII, blanks, tabs and bytes above 0x7F, nothing else:
// a line break in a token must never turn into a header of its own.
bool valid_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::string mib(size_t bytes) {
  return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
         : bytes % 1024 == 0        ? std::to_string(bytes / 1024) + " KiB"
                                    : std::to_string(bytes) + " bytes";
}

// One call's transfer state; lives on the calling thread's stack.
struct Transfer {
  enum class Phase { kHead, kStream, kErrorBody };

  Transfer(const shell::ChannelPtr& channel, const SseOptions& options)
      : channel(channel),
        options(options),
        splitter(
            [channel](std::string_view json_text) {
              (void)channel->send_text(json_text);  // a page that is gone does not stop it
            },
            options.max_line) {}

  const shell::ChannelPtr& channel;
  const SseOptions& options;
  CURL* easy = nullptr;
  Phase phase = Phase::kHead;
  long status = 0;
  std::optional<std::string> content_type;
  std::string error_body;
  bool error_body_cut = false;
  bool paused = false;  // the page is behind: the client holds the chunk it offered
  sse::LineSplitter splitter;
  Clock::time_point last_bytes;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response head (after an interim 1xx one): forget the previous one's headers.
    t->content_type.reset();
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      t->status = code;
      t->phase = code <= 299 ? Transfer::Phase::kStream : Transfer::Phase::kErrorBody;
      t->last_bytes = Clock::now();
    }
  } else if (starts_with_nocase(line, "content-type:") && !t->content_type) {
    t->content_type = std::string(trim_ows(line.substr(13)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view bytes(data, size * count);
  try {
    if (t->phase == Transfer::Phase::kStream) {
      // The chunk stays with the client until the page has caught up: nothing piles up here.
      if (t->channel->backlog() > t->options.max_backlog && !t->channel->receiver_gone()) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      t->last_bytes = Clock::now();
      if (!t->splitter.feed(bytes)) return 0;  // a line past the cap ends the transfer
    } else if (t->phase == Transfer::Phase::kErrorBody) {
      t->last_bytes = Clock::now();
      const size_t room = t->options.max_error_body - t->error_body.size();
      t->error_body.append(bytes.substr(0, room));
      if (bytes.size() > room) {
        t->error_body_cut = true;
        return 0;  // enough of it for the rejection; the rest is not read
      }
    }
  } catch (...) {
    return 0;  // nothing may unwind through the client; ends the transfer as a read failure
  }
  return bytes.size();
}

shell::Result<void> request_failed(const shell::ChannelPtr& channel, const std::string& text) {
  channel->close();
  return shell::err("HTTP request failed: " + text);
}

// The URL as the client reads it, or why it is refused. A NUL would cut the URL short where
// the client reads it, and user-info would turn into an Authorization header of the page's
// making: neither reaches the client.
shell::Result<std::pair<std::string, CurlUrl>> checked_url(const std::string& url,
                                                           const SseOptions& options) {
  if (url.find('\0') != std::string::npos) return shell::err("the URL holds a NUL character");
  CurlUrl parsed(curl_url());
  if (!parsed) return shell::err("could not create the HTTP client");
  if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
      rc != CURLUE_OK) {
    return shell::err(std::string("URL rejected: ") + curl_url_strerror(rc));
  }
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    char* p = nullptr;
    if (curl_url_get(parsed.get(), part, &p, 0) == CURLUE_OK) {
      curl_free(p);
      return shell::err("the URL must not carry a user name or password");
    }
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
    return shell::err("URL rejected");
  }
  std::string normal = CurlText(text).get();
  if (options.url_allowed && !options.url_allowed(normal)) {
    return shell::err("url not allowed by the HTTP scope: " + normal);
  }
  return std::pair<std::string, CurlUrl>(std::move(normal), std::move(parsed));
}

}  // namespace

void StreamCancel::cancel() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake = wake_;
  }
  if (wake) wake();
}

bool StreamCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void StreamCancel::on_cancel(std::function<void()> wake) {
  std::function<void()> now;
  {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    if (cancelled_) now = wake_;
  }
  if (now) now();
}

shell::Result<std::string> proxy_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (!proxies) {
    std::string text = error ? error->message : "proxy lookup failed";
    if (error) g_error_free(error);
    return shell::err("proxy lookup failed: " + text);
  }
  // The first proxy the client can speak; "direct://" is a plain connection.
  std::optional<std::string> chosen;
  for (gchar** p = proxies; *p && !chosen; ++p) {
    const std::string candidate = *p;
    const std::string scheme = candidate.substr(0, candidate.find("://"));
    if (scheme == "direct") {
      chosen = "";
    } else if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
               scheme == "socks5" || scheme == "socks5h") {
      chosen = candidate;
    } else if (scheme == "socks") {
      chosen = "socks5" + candidate.substr(5);
    }
  }
  g_strfreev(proxies);
  if (!chosen) return shell::err("no usable proxy for " + url);
  return *chosen;
}

shell::Result<void> stream_sse_request(const std::string& url, const std::string& body,
                                       const std::optional<std::string>& auth_token,
                                       const shell::ChannelPtr& on_event,
                                       const SseOptions& options) {
  init_curl_once();
  if (auth_token && !valid_header_value(*auth_token)) {
    return request_failed(on_event, "invalid Authorization header value");
  }
  auto target = checked_url(url, options);
  if (!target) return request_failed(on_event, target.error());
  auto proxy = proxy_for(target.value().first);
  if (!proxy) return request_failed(on_event, proxy.error());

  Transfer t(on_event, options);
  char error_text[CURL_ERROR_SIZE] = {};
  Slist headers;
  Multi multi(curl_multi_init());
  shell::Result<void> outcome;
  {
    Easy easy(curl_easy_init());
    if (!easy || !multi) return request_failed(on_event, "could not create the HTTP client");
    t.easy = easy.get();

    curl_slist* list = nullptr;
    auto add = [&](const std::string& h) {
      if (auto* l = curl_slist_append(list, h.c_str())) list = l;
    };
    add("Content-Type: application/json");
    add("Accept: text/event-stream");
    if (auth_token) add("Authorization: Bearer " + *auth_token);
    add("Expect:");  // no 100-continue round trip
    headers.reset(list);

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CURLU, target.value().second.get());
    // Only web requests: a page must not make the host read files or speak other protocols.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // The desktop's proxy, or none: never the client's own reading of the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.value().c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // The head gets the body's idle limit (connecting included); the loop below enforces it.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<long long>(options.idle_limit.count(), INT_MAX)));
    // A peer that vanished without a word is found out instead of being waited for.
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 60L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 20L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
      return request_failed(on_event, "could not start the request");
    }
    // The page taking a batch (or going away) wakes the wait below.
    CURLM* m = multi.get();
    on_event->on_progress([m] { curl_multi_wakeup(m); });
    if (options.cancel) options.cancel->on_cancel([m] { curl_multi_wakeup(m); });
    const auto given_up = [&] { return options.cancel && options.cancel->cancelled(); };

    const auto started = Clock::now();
    CURLcode result = CURLE_OK;
    bool finished = false;
    bool timed_out = false;
    bool gone = false;
    bool cancelled = false;
    for (;;) {
      if (on_event->receiver_gone()) {
        gone = true;
        break;
      }
      if (given_up()) {
        cancelled = true;
        break;
      }
      if (t.paused && on_event->backlog() <= options.max_backlog / 2) {
        t.paused = false;
        t.last_bytes = Clock::now();  // the wait was the page's, not the server's
        curl_easy_pause(e, CURLPAUSE_CONT);
      }
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) break;
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        finished = true;
        break;
      }
      int wait_ms = 1000;
      if (!t.paused) {
        const auto since = t.phase == Transfer::Phase::kHead ? started : t.last_bytes;
        const auto left = options.idle_limit - (Clock::now() - since);
        if (left <= Clock::duration::zero()) {
          timed_out = true;
          break;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        wait_ms = static_cast<int>(std::min<long long>(ms, 1000));
      }
      curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
    }
    on_event->on_progress({});
    if (options.cancel) options.cancel->on_cancel({});

    if (gone) {
      curl_multi_remove_handle(m, e);
      outcome = shell::err("HTTP request failed: the page that asked for the stream is gone");
    } else if (cancelled) {
      curl_multi_remove_handle(m, e);
      outcome = shell::err("HTTP request failed: the page gave up on the stream");
    } else if (t.phase == Transfer::Phase::kHead) {
      curl_multi_remove_handle(m, e);
      const std::string text =
          timed_out ? "no answer head within " + std::to_string(options.idle_limit.count()) + " ms"
          : error_text[0] != '\0'           ? std::string(error_text)
          : !finished || result == CURLE_OK ? std::string("no answer head received")
                                            : curl_easy_strerror(result);
      return request_failed(on_event, text);
    } else if (t.phase == Transfer::Phase::kErrorBody) {
      curl_multi_remove_handle(m, e);
      // A body that could not be read whole counts as no text; one past the cap is cut.
      const bool read = (finished && result == CURLE_OK) || t.error_body_cut;
      std::string text = "HTTP " + std::to_string(t.status) + ": ";
      if (read) text += sse::decode_body_text(t.error_body, t.content_type);
      if (t.error_body_cut) text += " [cut at " + mib(options.max_error_body) + "]";
      on_event->close();
      return shell::err(std::move(text));
    } else if (t.splitter.overflowed()) {
      curl_multi_remove_handle(m, e);
      outcome =
          shell::err("SSE line longer than " + mib(options.max_line) + ": the stream was ended");
    } else {
      // The body ended, failed or fell silent: whatever is left is one last line.
      if (t.splitter.finish()) std::this_thread::sleep_for(options.tail_wait);
      curl_multi_remove_handle(m, e);
    }
  }  // the answer's connection and the client are released here
  multi.reset();
  on_event->close();
  return outcome;
}

}  // namespace quorel::host
