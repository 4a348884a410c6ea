/*
 * Scans the raw text of a page's message for deep nesting and broken surrogate escapes, and
 * carries the host's answer to a call back through WebKit. The scan is a single pass that leaves
 * other syntax errors to the parser. An answer may start on any thread, but WebKit and script
 * objects are touched only on the main thread, where the window first delivers what it has queued.
 * A responder holds its own references to the reply and script context until it answers or is
 * destroyed.
 */
#include "page_message.hpp"

#include <cstdio>
#include <utility>

#include "gtk_app.hpp"

namespace shell::gtk {
namespace {

// Messages nested this deep or deeper are refused before they are parsed: the host follows the
// nesting recursively when it copies and writes values (the relay's bound for events).
constexpr int kMaxMessageDepth = 128;

// Reads only the first four characters, so "00e9xyz" gives 233. The result is at most 0xFFFF,
// which leaves -1 free to mean too short or not hex.
int hex4(std::string_view s) {
  if (s.size() < 4) return -1;
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = s[k];
    const int h = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

}  // namespace

std::optional<std::string> message_fault(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        // Brackets inside strings never get here, so 127 open levels pass and the 128th is
        // refused.
        if (++depth >= kMaxMessageDepth) {
          return "invalid host call: the message is nested " + std::to_string(kMaxMessageDepth) +
                 " levels deep or more";
        }
      } else if (c == ']' || c == '}') {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        // Steps over the escaped character, so that an escaped quote does not end the string and
        // the second of two backslashes does not start an escape.
        ++i;
        continue;
      }
      const int u = hex4(text.substr(i + 2));
      if (u < 0) continue;  // the parser names it
      const bool high = u >= 0xD800 && u <= 0xDBFF;
      const int next = high && text.substr(i + 6, 2) == "\\u" ? hex4(text.substr(i + 8)) : -1;
      if ((u >= 0xDC00 && u <= 0xDFFF) || (high && !(next >= 0xDC00 && next <= 0xDFFF))) {
        char code[16];
        std::snprintf(code, sizeof code, "%04x", u);
        return std::string("invalid host call: a string holds the lone surrogate \\u") + code +
               ", which is no Unicode text; strings sent to the host must be well-formed";
      }
      // With the loop's own ++i this passes 12 characters for a pair or 6 for a single escape.
      i += high ? 11 : 5;
    }
  }
  return std::nullopt;
}

ReplyResponder::ReplyResponder(GtkApp& app, std::weak_ptr<GtkWin> win,
                               WebKitScriptMessageReply* reply, JSCContext* js)
    : app_(app),
      win_(std::move(win)),
      reply_(webkit_script_message_reply_ref(reply)),
      js_(JSC_CONTEXT(g_object_ref(js))) {}

ReplyResponder::~ReplyResponder() {
  if (reply_) {
    // Never answered (restart_app): release on the main thread.
    auto* reply = reply_;
    auto* js = js_;
    app_.dispatch([reply, js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }
}

void ReplyResponder::resolve_impl(json value) {
  finish([text = value.dump()](WebKitScriptMessageReply* r, JSCContext* js) {
    JSCValue* v = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(r, v);
    g_object_unref(v);
  });
}

void ReplyResponder::reject_impl(std::string error) {
  finish([error](WebKitScriptMessageReply* r, JSCContext*) {
    webkit_script_message_reply_return_error_message(r, error.c_str());
  });
}

template <class F>
void ReplyResponder::finish(F fn) {
  // Emptying reply_ hands both references to run, so the destructor does not release them again.
  auto* reply = std::exchange(reply_, nullptr);
  auto* js = js_;
  auto run = [reply, js, fn] {
    fn(reply, js);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  // The answer goes after the channel messages queued before it.
  auto ordered = [win = win_, run] {
    if (auto w = win.lock()) {
      w->after_delivered(run);
    } else {
      run();
    }
  };
  if (app_.on_main_thread()) {
    ordered();
  } else {
    app_.dispatch(ordered);
  }
}

}  // namespace shell::gtk
