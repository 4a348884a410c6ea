// Streams follow the desktop's proxy settings, as the web views do. This binary has a desktop of
// its own: GNOME's proxy settings in a key file, set before anything asks for a proxy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/sse_relay.hpp"
#include "shell/testing.hpp"
#include "support/http_test_server.hpp"

namespace {

using namespace std::chrono_literals;
using quorel::testing::HttpTestServer;
using quorel::testing::sse_script;

class ProxyDesktop {
 public:
  ProxyDesktop() {
    dir_ = std::filesystem::temp_directory_path() / ("quorel-proxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "glib-2.0" / "settings");
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    // The client's own environment variables must play no part.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY", "HTTP_PROXY"}) {
      unsetenv(v);
    }
  }
  ~ProxyDesktop() { std::filesystem::remove_all(dir_); }

  // Writes the settings once, before the first stream (the resolver reads them then).
  void use_proxy(uint16_t port, const std::string& ignore_hosts) {
    std::ofstream(dir_ / "glib-2.0" / "settings" / "keyfile")
        << "[system/proxy]\nmode='manual'\nignore-hosts=" << ignore_hosts
        << "\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=" << port << "\n";
  }

 private:
  std::filesystem::path dir_;
};

TEST(SseProxy, AStreamGoesThroughTheDesktopsProxy) {
  ProxyDesktop desktop;
  HttpTestServer proxy;  // answers what it is asked as a proxy would, from its origin
  proxy.set_default(sse_script({{0ms, "data: {\"via\":\"proxy\"}\n"}}));
  desktop.use_proxy(proxy.port(), "['direct.invalid']");

  EXPECT_EQ(quorel::host::proxy_for("http://backend.invalid:8003/agentic/stream").value(),
            "http://127.0.0.1:" + std::to_string(proxy.port()));
  // A host the settings leave out goes direct.
  EXPECT_EQ(quorel::host::proxy_for("http://direct.invalid/").value(), "");

  // The back-end's name does not resolve here: only the proxy can have carried the stream.
  auto channel = std::make_shared<shell::testing::TestChannel>(1);
  const auto r = quorel::host::stream_sse_request("http://backend.invalid:8003/agentic/stream",
                                                  "{\"a\":1}", std::string("tok"), channel);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(channel->messages().size(), 1u);
  EXPECT_EQ(channel->messages()[0].dump(), R"({"via":"proxy"})");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "http://backend.invalid:8003/agentic/stream");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].header_line("Authorization"), "Authorization: Bearer tok");
}

}  // namespace
