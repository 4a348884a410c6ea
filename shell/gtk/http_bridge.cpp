/*
 * Sends one HTTP request with libsoup and answers the page through its responder exactly once, by
 * resolve or reject. http_fetch checks the URL and builds the message, then a heap-allocated
 * Pending travels through the asynchronous calls as their user data. Each completion callback
 * takes it back into a unique_ptr and either releases it to the next read or ends in answer or
 * fail. While the send is still running, on_got_headers sees each redirect and can cancel the
 * transfer.
 */
#include "http_bridge.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell::gtk {
namespace {

// Created at the first request and kept until the process ends. The timeout is in seconds.
SoupSession* session() {
  // One session for the process: its own connection pool, the default proxy resolver.
  static SoupSession* s = soup_session_new_with_options("timeout", 120, nullptr);
  return s;
}

// Picks the largest unit that divides evenly: 65536 gives "64 KiB", while 1536 stays "1536 bytes".
std::string size_text(size_t bytes) {
  return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
         : bytes % 1024 == 0        ? std::to_string(bytes / 1024) + " KiB"
                                    : std::to_string(bytes) + " bytes";
}

// State of one request. It owns a reference to the message, the cancellable and, once the send
// succeeds, the body stream.
struct Pending {
  SoupMessage* message = nullptr;
  GCancellable* cancellable = nullptr;
  GInputStream* body_stream = nullptr;
  ResponderPtr responder;
  std::function<bool(std::string_view)> scope;
  // A redirect out of the scope: the transfer was cancelled for it.
  std::optional<std::string> refused_hop;
  std::string body;
  bool cut = false;

  ~Pending() {
    // The handler holds a bare pointer to this object, so it must go first in case the message
    // outlives it.
    g_signal_handlers_disconnect_by_data(message, this);
    if (body_stream) {
      // Closing before the end drops the connection instead of reading the rest.
      g_input_stream_close_async(body_stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
      g_object_unref(body_stream);
    }
    g_object_unref(message);
    g_object_unref(cancellable);
  }
};

// Takes over the error, which may be null. A refused redirect is checked first, because its
// cancellation would otherwise show up as a generic failure.
void fail(std::unique_ptr<Pending> p, GError* error) {
  std::string text = p->refused_hop ? "url not allowed on the configured scope: " + *p->refused_hop
                                    : std::string("HTTP request failed: ") +
                                          (error ? error->message : "unknown error");
  if (error) g_error_free(error);
  p->responder->reject(std::move(text));
}

// Every response head, the redirects' included: a redirect is followed only into the scope.
void on_got_headers(SoupMessage* message, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  const guint status = soup_message_get_status(message);
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return;
  const char* location =
      soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  if (!location) return;
  std::string next = location;
  // Location may be relative: "/b" takes the scheme and host of the current request, so the scope
  // judges a full URL. One that can't be parsed is refused as it stands.
  if (GUri* to = g_uri_parse_relative(soup_message_get_uri(message), location,
                                      static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)) {
    char* text = g_uri_to_string(to);
    next = text ? text : location;
    g_free(text);
    g_uri_unref(to);
  } else {
    p->refused_hop = next;
  }
  if (!p->refused_hop && p->scope && !p->scope(next)) p->refused_hop = next;
  // The cancelled operation completes with an error, which leads to fail, where refused_hop
  // becomes the text.
  if (p->refused_hop) g_cancellable_cancel(p->cancellable);
}

void answer(std::unique_ptr<Pending> p) {
  json headers = json::array();
  SoupMessageHeadersIter it;
  const char *name = nullptr, *value = nullptr;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(p->message));
  while (soup_message_headers_iter_next(&it, &name, &value)) headers.push_back({name, value});
  json a = json::object();
  a["status"] = soup_message_get_status(p->message);
  const char* reason = soup_message_get_reason_phrase(p->message);
  a["statusText"] = reason ? reason : "";
  // After redirects this is the URL that finally answered, not the one asked for.
  char* text = g_uri_to_string(soup_message_get_uri(p->message));
  a["url"] = text ? text : "";
  g_free(text);
  a["headers"] = std::move(headers);
  if (p->cut) p->body += " [cut at " + size_text(MAX_FETCH_BODY) + "]";
  a["body"] = std::move(p->body);
  // Copied out because the reset below destroys the Pending that holds it.
  auto responder = p->responder;
  p.reset();  // the connection goes before the page hears of it
  responder->resolve(std::move(a));
}

void read_more(std::unique_ptr<Pending> p);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  // Null means failure; the end of the body is a chunk of zero bytes.
  if (!chunk) return fail(std::move(p), error);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  // Can't underflow, as the body never grows past the limit here. With 60 KiB held, a 10 KiB chunk
  // adds 4 KiB and is cut; a body of exactly 64 KiB meets an empty chunk next and stays unmarked.
  const size_t room = MAX_FETCH_BODY - p->body.size();
  p->body.append(bytes ? bytes : "", std::min<size_t>(size, room));
  g_bytes_unref(chunk);
  if (size > room) {
    p->cut = true;  // enough of it; the rest is not read
    return answer(std::move(p));
  }
  if (size == 0) return answer(std::move(p));
  read_more(std::move(p));
}

void read_more(std::unique_ptr<Pending> p) {
  // Both pointers are read before the call, since p.release() among its arguments may be evaluated
  // first and leave p null.
  GInputStream* stream = p->body_stream;
  GCancellable* cancellable = p->cancellable;
  g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, cancellable, on_read,
                                  p.release());
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GError* error = nullptr;
  p->body_stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  // Only a transport failure lands here. A status such as 404 still has a stream and is answered
  // normally.
  if (!p->body_stream) return fail(std::move(p), error);
  read_more(std::move(p));
}

}  // namespace

void http_fetch(const json& args, const std::function<bool(std::string_view)>& scope,
                ResponderPtr responder) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
    responder->reject("invalid url");
    return;
  }
  const std::string url = args["url"].get<std::string>();
  // An empty scope function permits every URL, here and for redirects.
  if (scope && !scope(url)) {
    responder->reject("url not allowed on the configured scope: " + url);
    return;
  }
  const json init =
      args.contains("init") && args["init"].is_object() ? args["init"] : json::object();
  const std::string method = init.contains("method") && init["method"].is_string()
                                 ? init["method"].get<std::string>()
                                 : "GET";
  SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
  if (!message) {
    responder->reject("invalid url: " + url);
    return;
  }
  if (init.contains("headers")) {
    SoupMessageHeaders* h = soup_message_get_request_headers(message);
    const json& given = init["headers"];
    auto add = [&](const json& k, const json& v) {
      if (k.is_string() && v.is_string()) {
        soup_message_headers_append(h, k.get<std::string>().c_str(), v.get<std::string>().c_str());
      }
    };
    // Headers come as an object or as an array of pairs, which can repeat a name. Entries that
    // aren't strings are skipped.
    if (given.is_object()) {
      for (auto it = given.begin(); it != given.end(); ++it) add(json(it.key()), it.value());
    } else if (given.is_array()) {
      for (const auto& pair : given) {
        if (pair.is_array() && pair.size() == 2) add(pair[0], pair[1]);
      }
    }
  }
  if (init.contains("body") && init["body"].is_string()) {
    const std::string body = init["body"].get<std::string>();
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    const char* type =
        soup_message_headers_get_content_type(soup_message_get_request_headers(message), nullptr);
    soup_message_set_request_body_from_bytes(message, type ? type : "text/plain;charset=UTF-8",
                                             bytes);
    g_bytes_unref(bytes);
  }
  // Freed by the callback chain that starts at on_sent, so nothing here may touch it after the
  // send.
  auto* p = new Pending;
  p->message = message;
  p->cancellable = g_cancellable_new();
  p->responder = std::move(responder);
  p->scope = scope;
  // The handler goes with the message, which the pending call owns.
  g_signal_connect(message, "got-headers", G_CALLBACK(on_got_headers), p);
  soup_session_send_async(session(), message, G_PRIORITY_DEFAULT, p->cancellable, on_sent, p);
}

}  // namespace shell::gtk
