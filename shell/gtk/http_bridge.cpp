#include "http_bridge.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

namespace shell::gtk {
namespace {

SoupSession* session() {
  // One session for the process: its own connection pool, the default proxy resolver.
  static SoupSession* s = soup_session_new_with_options("timeout", 120, nullptr);
  return s;
}

struct Pending {
  SoupMessage* message;
  ResponderPtr responder;
};

void on_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  if (!body) {
    p->responder->reject(std::string("HTTP request failed: ") +
                         (error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    g_object_unref(p->message);
    return;
  }
  json headers = json::array();
  SoupMessageHeadersIter it;
  const char *name = nullptr, *value = nullptr;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(p->message));
  while (soup_message_headers_iter_next(&it, &name, &value)) headers.push_back({name, value});
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
  json answer = json::object();
  answer["status"] = soup_message_get_status(p->message);
  const char* reason = soup_message_get_reason_phrase(p->message);
  answer["statusText"] = reason ? reason : "";
  GUri* uri = soup_message_get_uri(p->message);
  char* text = g_uri_to_string(uri);
  answer["url"] = text ? text : "";
  g_free(text);
  answer["headers"] = std::move(headers);
  answer["body"] = std::string(bytes ? bytes : "", size);
  g_bytes_unref(body);
  g_object_unref(p->message);
  p->responder->resolve(std::move(answer));
}

}  // namespace

void http_fetch(const json& args, const std::function<bool(std::string_view)>& scope,
                ResponderPtr responder) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
    responder->reject("invalid url");
    return;
  }
  const std::string url = args["url"].get<std::string>();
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
  soup_session_send_and_read_async(session(), message, G_PRIORITY_DEFAULT, nullptr, on_done,
                                   new Pending{message, std::move(responder)});
}

}  // namespace shell::gtk
