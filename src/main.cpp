// The executable: run() builds the real backend, so only this program links the web view.
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "lib/run.hpp"

namespace quorel::host {
namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

}  // namespace

void run(const LaunchOptions& options) {
  if (auto w = wayland_warning(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"))) {
    std::cerr << *w << '\n';
  }
  shell::Settings settings = make_settings();
  settings.data_dir = options.data_dir;
  settings.automation = options.automation;
  // Switches of the tests and the start-up measurements.
  if (const char* preset = std::getenv("QUOREL_MEDIA_PERMISSION")) {
    settings.media_permission = std::string(preset) == "allow";
  }
  settings.mock_capture = std::getenv("QUOREL_MOCK_CAPTURE") != nullptr;
  settings.report_load = std::getenv("QUOREL_REPORT_LOAD") != nullptr;
  auto context = build_context_on_thread();
  if (!context) fail(context.error());
  auto app = shell::build_gtk(std::move(settings), std::move(context.value()));
  if (!app) fail("error while running the application: " + app.error());
  std::exit(app.value()->run());
}

}  // namespace quorel::host

int main(int argc, char** argv) {
  quorel::host::run(quorel::host::parse_launch_options(argc, argv));
}
