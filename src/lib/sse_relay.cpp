#include "lib/sse_relay.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <thread>

#include "lib/sse_lines.hpp"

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
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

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

// One call's transfer state; lives on the calling thread's stack.
struct Transfer {
  enum class Phase { kHead, kStream, kErrorBody };

  explicit Transfer(const shell::ChannelPtr& channel)
      : splitter([channel](nlohmann::ordered_json&& value) {
          (void)channel->send(std::move(value));  // a page that is gone does not stop the stream
          std::this_thread::yield();
        }) {}

  CURL* easy = nullptr;
  Phase phase = Phase::kHead;
  long status = 0;
  std::optional<std::string> content_type;
  std::string error_body;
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
      t->last_bytes = Clock::now();
      t->splitter.feed(bytes);
    } else if (t->phase == Transfer::Phase::kErrorBody) {
      t->error_body.append(bytes);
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

}  // namespace

shell::Result<void> stream_sse_request(const std::string& url, const std::string& body,
                                       const std::optional<std::string>& auth_token,
                                       const shell::ChannelPtr& on_event,
                                       const SseOptions& options) {
  init_curl_once();
  if (auth_token && !valid_header_value(*auth_token)) {
    return request_failed(on_event, "invalid Authorization header value");
  }

  Transfer t(on_event);
  char error_text[CURL_ERROR_SIZE] = {};
  Slist headers;
  Multi multi(curl_multi_init());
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
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Only web requests: a page must not make the host read files or speak other protocols.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // The wait for the head has no limit; the client's connect default (300 s) is lifted too
    // (to 24 days, the largest value it takes).
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
      return request_failed(on_event, "could not start the request");
    }

    CURLcode result = CURLE_OK;
    bool finished = false;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        finished = true;
        break;
      }
      // Before the head and while reading an error body nothing limits the wait; the idle
      // limit counts only between chunks of a streaming answer.
      int wait_ms = 1000;
      if (t.phase == Transfer::Phase::kStream) {
        const auto left = options.idle_limit - (Clock::now() - t.last_bytes);
        if (left <= Clock::duration::zero()) break;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        wait_ms = static_cast<int>(std::min<long long>(ms, 1000));
      }
      curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
    }

    if (t.phase != Transfer::Phase::kStream) curl_multi_remove_handle(multi.get(), e);
    if (t.phase == Transfer::Phase::kHead) {
      std::string text = error_text[0] != '\0'             ? std::string(error_text)
                         : !finished || result == CURLE_OK ? std::string("no answer head received")
                                                           : curl_easy_strerror(result);
      return request_failed(on_event, text);
    }
    if (t.phase == Transfer::Phase::kErrorBody) {
      // A body that could not be read whole counts as no text.
      const bool read = finished && result == CURLE_OK;
      std::string text = "HTTP " + std::to_string(t.status) + ": " +
                         (read ? sse::decode_body_text(t.error_body, t.content_type) : "");
      on_event->close();
      return shell::err(std::move(text));
    }

    // The body ended, failed or fell silent: whatever is left is one last line.
    if (t.splitter.finish()) std::this_thread::sleep_for(options.tail_wait);
    curl_multi_remove_handle(multi.get(), e);
  }  // the answer's connection and the client are released here
  multi.reset();
  on_event->close();
  return {};
}

}  // namespace quorel::host
