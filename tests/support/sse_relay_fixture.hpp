// What the relay's tests share: the relay's entry point, a test channel, and the loopback test
// server with its scripted answers.
#pragma once

#include <chrono>
#include <string>

#include "lib/dispatch.hpp"
#include "lib/run.hpp"
#include "lib/sse_relay.hpp"
#include "quorel/context/capability.hpp"
#include "shell/testing.hpp"
#include "support/http_test_server.hpp"

namespace quorel::testing::sse_relay {

using namespace std::chrono_literals;
using quorel::host::SseOptions;
using quorel::host::stream_sse_request;
using quorel::testing::HttpTestServer;
using quorel::testing::response_head;
using quorel::testing::Script;
using shell::json;
using Clock = std::chrono::steady_clock;

// The stream command from the floater as its page sends it, without a token, the events going
// to channel `channel_id`.
inline shell::testing::Answer invoke_stream(shell::testing::TestApp& app, const std::string& url,
                                            const std::string& body, int channel_id) {
  return app.invoke("floater", "stream_sse_request",
                    json{{"url", url},
                         {"body", body},
                         {"authToken", nullptr},
                         {"onEvent", "__channel__:" + std::to_string(channel_id)}});
}

}  // namespace quorel::testing::sse_relay
