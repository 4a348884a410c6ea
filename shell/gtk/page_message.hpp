// What a page sends the host: the checks made before a message is parsed, and the answer to a
// call through the script message reply. Internal to the shell.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell::gtk {

class GtkApp;
class GtkWin;

// Why a page's message cannot be taken, told before parsing it; nullopt when it may be parsed.
std::optional<std::string> message_fault(std::string_view text);

// Answers a page call through the script message reply; from any thread.
class ReplyResponder : public Responder {
 public:
  ReplyResponder(GtkApp& app, std::weak_ptr<GtkWin> win, WebKitScriptMessageReply* reply,
                 JSCContext* js);
  ~ReplyResponder() override;

 protected:
  void resolve_impl(json value) override;
  void reject_impl(std::string error) override;

 private:
  template <class F>
  void finish(F fn);

  GtkApp& app_;
  std::weak_ptr<GtkWin> win_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

}  // namespace shell::gtk
