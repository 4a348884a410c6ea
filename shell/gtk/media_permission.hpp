// The answers to a page's media permission requests, apart from the dialog that asks.
#pragma once

#include <functional>
#include <string>

namespace shell::gtk {

enum class MediaRequest { Microphone, DeviceList, Other };

// Only the microphone is ever given. An "Allow" holds for the run; a "Deny" is not kept, so the
// user's next dictation asks again. Device lists never ask: they follow the microphone's
// answer. Main thread.
class MicrophonePermission {
 public:
  using Ask = std::function<bool()>;
  bool decide(MediaRequest request, bool app_origin, const Ask& ask) {
    if (request == MediaRequest::Other || !app_origin) return false;
    if (request == MediaRequest::DeviceList) return allowed_;
    if (!allowed_ && ask()) allowed_ = true;
    return allowed_;
  }

 private:
  bool allowed_ = false;
};

// The question names the application, not the window that asks.
inline std::string microphone_question(const std::string& product) {
  return "Allow " + product + " to use the microphone?";
}

}  // namespace shell::gtk
