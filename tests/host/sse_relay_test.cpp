/*
 * Checks how the answer to a streaming POST becomes channel messages and one final result, null or
 * an error text. Most tests script a local server with timed pieces of a body, run the blocking
 * call through relay() and compare the Outcome it gathers: error, messages and time taken. The
 * times matter as much as the texts, since the idle limit and the wait after an unfinished last
 * line show only there. Tests that go through the app's command replace the process-wide URL scope
 * first and must put it back at the end.
 */
#include "lib/sse_relay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/sse_relay_fixture.hpp"

namespace {

using namespace quorel::testing::sse_relay;
using quorel::testing::sse_script;
using quorel::testing::Step;

// Long enough to tell apart from loopback noise even under the sanitizers.
constexpr auto kTailWait = 400ms;

// The idle limit is far below the default of 180 s, so a stream that hangs fails soon; the tail
// wait is far above the default of 50 ms, so it stands out in the elapsed time. No URL scope is
// set here.
SseOptions test_options() {
  SseOptions o;
  o.idle_limit = 10s;
  o.tail_wait = kTailWait;
  return o;
}

// What one call left behind. The time covers the call alone, without setting up the server or
// reading the messages.
struct Outcome {
  std::optional<std::string> error;  // nullopt: answered null
  std::vector<std::string> messages;
  Clock::duration elapsed{};
};

// Runs one call to the end and checks that the channel was closed, with the message count,
// before the call returned.
Outcome relay(const std::string& url, const std::optional<std::string>& token = std::nullopt,
              const SseOptions& options = test_options(), const std::string& body = "{}") {
  auto channel = std::make_shared<shell::testing::TestChannel>(1);
  const auto start = Clock::now();
  auto result = stream_sse_request(url, body, token, channel, options);
  Outcome o;
  o.elapsed = Clock::now() - start;
  if (!result) o.error = result.error();
  for (const auto& m : channel->messages()) o.messages.push_back(m.dump());
  // raw() holds the messages as sent, with index and closing message, while messages() gives the
  // events alone.
  const auto raw = channel->raw();
  EXPECT_TRUE(channel->ended());
  if (!raw.empty()) {
    // The closing message must be the last one and carry the number of events: after two events it
    // is {"end":true,"index":2}.
    EXPECT_EQ(raw.back().dump(), json({{"end", true}, {"index", o.messages.size()}}).dump());
  }
  return o;
}

// Serves one scripted body. The server is local to this function, which works because relay()
// returns only when the stream is over.
Outcome relay_stream(std::vector<Step> body, const SseOptions& options = test_options()) {
  HttpTestServer server;
  server.set_default(sse_script(std::move(body)));
  return relay(server.url(), std::nullopt, options);
}

using Strings = std::vector<std::string>;

TEST(SseRelay, RelaysDataLinesOfAStream) {
  struct Case {
    const char* name;
    std::vector<Step> body;
    Strings expected;
    // Set where the stream ends in a complete value without a line feed, the one case here that is
    // followed by the tail wait.
    bool tail_wait;
  };
  // The two sides of the nesting limit: 127 levels are relayed, 128 are dropped without an error.
  const std::string depth127 = std::string(127, '[') + std::string(127, ']');
  const std::string depth128 = std::string(128, '[') + std::string(128, ']');
  // A line counts only with "data: ", space included, after optional leading blanks, and only if
  // the rest is one whole JSON value; anything else is skipped and the stream goes on. Only a line
  // feed ends a line, so "data: 1\rdata: 2\r" is a single tail that does not parse, while one
  // value followed by a carriage return does. Keys come out sorted because the value is parsed and
  // written again.
  const std::vector<Case> cases = {
      {"crlf", {{0ms, "data: {\"a\":1}\r\ndata: 2\r\n"}}, {"{\"a\":1}", "2"}, false},
      {"leading spaces", {{0ms, "   \tdata: 1\n"}}, {"1"}, false},
      {"no space after colon", {{0ms, "data:1\ndata: 2\n"}}, {"2"}, false},
      {"end marker", {{0ms, "data: [DONE]\n"}}, {}, false},
      {"number", {{0ms, "data: 42\n"}}, {"42"}, false},
      {"trailing word", {{0ms, "data: {\"a\":1} more\ndata: 3\n"}}, {"3"}, false},
      {"line over two chunks", {{0ms, "data: {\"a\""}, {30ms, ":1}\n"}}, {"{\"a\":1}"}, false},
      {"utf-8 over two chunks",
       {{0ms, "data: \"caf\xC3"}, {30ms, "\xA9\"\n"}},
       {"\"caf\xC3\xA9\""},
       false},
      {"malformed utf-8", {{0ms, "data: \"\xFF\"\n"}}, {"\"\xEF\xBF\xBD\""}, false},
      {"last line without line feed", {{0ms, "data: 1\ndata: 2"}}, {"1", "2"}, true},
      {"cr-only lines", {{0ms, "data: 1\rdata: 2\r"}}, {}, false},
      {"cr-only single data line", {{0ms, "data: {\"a\":1}\r"}}, {"{\"a\":1}"}, true},
      {"other fields and blank lines",
       {{0ms, "event: x\nid: 1\nretry: 9\n: ping\n\ndata: 1\ndata: 2\n\n"}},
       {"1", "2"},
       false},
      {"member order",
       {{0ms, "data: {\"node\":\"n\",\"event\":\"e\",\"data\":{\"z\":1,\"a\":2}}\n"}},
       {"{\"data\":{\"a\":2,\"z\":1},\"event\":\"e\",\"node\":\"n\"}"},
       false},
      {"nesting 127 and 128",
       {{0ms, "data: " + depth127 + "\ndata: " + depth128 + "\n"}},
       {depth127},
       false},
      {"closed mid-line, incomplete value", {{0ms, "data: 1\ndata: {\"a\""}}, {"1"}, false},
      {"empty 200", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = relay_stream(c.body);
    EXPECT_EQ(o.error, std::nullopt);
    EXPECT_EQ(o.messages, c.expected);
    // The pauses inside the scripts are 30 ms at most, so 400 ms separates the cases that wait
    // from those that do not.
    if (c.tail_wait) {
      EXPECT_GE(o.elapsed, kTailWait);
    } else {
      EXPECT_LT(o.elapsed, kTailWait);
    }
  }
}

TEST(SseRelay, WaitsFiftyMillisecondsAfterATailValueByDefault) {
  HttpTestServer server;
  server.set_default(sse_script({{0ms, "data: 1"}}));
  SseOptions defaults;
  EXPECT_EQ(defaults.idle_limit, 180s);
  EXPECT_EQ(defaults.tail_wait, 50ms);
  const auto o = relay(server.url(), std::nullopt, defaults);
  EXPECT_EQ(o.messages, Strings{"1"});
  // Only a lower bound, as a busy machine may take longer.
  EXPECT_GE(o.elapsed, 50ms);
}

// A page that has gone away: every send fails.
class GoneChannel : public shell::Channel {
 public:
  GoneChannel() : Channel(9) {}
  int attempts = 0;
  bool closed = false;

 protected:
  shell::Result<void> deliver(json raw) override {
    // The closing message is accepted and left out of the count, so attempts holds events only.
    if (raw.contains("end")) {
      closed = true;
      return {};
    }
    ++attempts;
    return shell::err("web view gone");
  }
};

TEST(SseRelay, FailedSendsDoNotStopTheStream) {
  HttpTestServer server;
  server.set_default(sse_script({{0ms, "data: 1\n"}, {20ms, "data: 2\ndata: 3\n"}}));
  auto channel = std::make_shared<GoneChannel>();
  const auto r = stream_sse_request(server.url(), "{}", std::nullopt, channel, test_options());
  EXPECT_TRUE(r.ok());
  // Three events in two chunks, each tried once: a failed send is neither repeated nor a reason to
  // stop, and the call still succeeds.
  EXPECT_EQ(channel->attempts, 3);
  EXPECT_TRUE(channel->closed);
}

TEST(SseRelay, TheCommandAnswersNullAfterTheClosingMessage) {
  HttpTestServer server;
  // This server's port is outside the HTTP scope of the build.
  quorel::host::set_stream_url_scope({});
  server.set_default(sse_script({{0ms, "data: {\"b\":1,\"a\":2}\n"}}));
  shell::testing::TestApp app(quorel::host::make_settings());
  app.add_window("floater");
  const auto a = invoke_stream(app, server.url(), "{\"x\":1}", 7);
  ASSERT_TRUE(a.answered);
  EXPECT_FALSE(a.error) << a.error.value_or("");
  EXPECT_EQ(a.value, json(nullptr));
  const auto raw = app.channel(7)->raw();
  ASSERT_EQ(raw.size(), 2u);
  // Indexes start at 0, and the event's keys are sorted although the server sent "b" first.
  EXPECT_EQ(raw[0].dump(), R"({"index":0,"message":{"a":2,"b":1}})");
  EXPECT_EQ(raw[1].dump(), R"({"end":true,"index":1})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, "{\"x\":1}");
  // No token was given, so the header must be missing and not merely empty.
  EXPECT_EQ(server.requests()[0].header_line("Authorization"), std::nullopt);
  quorel::host::set_stream_url_scope(quorel::context::stream_scope_allows);
}

TEST(SseRelay, StreamsFromABackEndOnAPortOfItsOwn) {
  // The build's base URL names this server; its neighbour on another port stays out.
  HttpTestServer server;
  HttpTestServer neighbour;
  server.set_default(sse_script({{0ms, "data: {\"event\":\"done\"}\n"}}));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/agentic";
  ASSERT_NE(server.port(), 8003);
  auto scope = quorel::context::make_stream_scope(base);
  ASSERT_TRUE(scope) << scope.error();
  // The lambda holds its own copy of the scope, since the function is kept beyond this statement
  // and used by the command later.
  quorel::host::set_stream_url_scope(
      [s = scope.value()](std::string_view url) { return s.allows(url); });
  shell::testing::TestApp app(quorel::host::make_settings());
  app.add_window("floater");

  const auto own = invoke_stream(app, base + "/api/v5/generate-report-stream", "{}", 1);
  ASSERT_TRUE(own.answered);
  EXPECT_FALSE(own.error) << own.error.value_or("");
  ASSERT_EQ(app.channel(1)->messages().size(), 1u);
  EXPECT_EQ(app.channel(1)->messages()[0].dump(), R"({"event":"done"})");

  // Host and path prefix are those of the allowed base, so the port alone must be the reason for
  // the refusal.
  const std::string other = "http://127.0.0.1:" + std::to_string(neighbour.port()) + "/agentic/s";
  const auto refused = invoke_stream(app, other, "{}", 2);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(*refused.error, "HTTP request failed: url not allowed by the HTTP scope: " + other);
  EXPECT_TRUE(neighbour.requests().empty());
  quorel::host::set_stream_url_scope(quorel::context::stream_scope_allows);
}

TEST(SseRelay, ReadFailureMidStreamEndsTheLoopAndHandlesTheTail) {
  // The head promises more bytes than come: the read fails, the tail is still relayed.
  HttpTestServer server;
  server.set_default(
      Script{response_head(200, {{"Content-Length", "1000"}}), {{0ms, "data: 1\ndata: 2"}}});
  // The body has 15 of the promised 1000 bytes. Once a good head has come, a broken read is
  // treated like the end of the stream: the result is null, and the tail is handled as usual.
  const auto o = relay(server.url());
  EXPECT_EQ(o.error, std::nullopt);
  EXPECT_EQ(o.messages, (Strings{"1", "2"}));
  EXPECT_GE(o.elapsed, kTailWait);
}

TEST(SseRelay, AnswersStatusOutside2xxWithTheBodyText) {
  struct Case {
    const char* name;
    int status;
    quorel::testing::Headers headers;
    std::string body;
    std::string expected;
  };
  using namespace std::string_literals;
  // An empty expected text stands for null: 204 is a success without events. A byte order mark
  // outranks the charset in the header. Labels that are unknown, utf-7 or carry converter options
  // fall back to UTF-8, and bytes that cannot be decoded become U+FFFD, as the lone \xA3 does. If
  // the body cannot be read in full, the error keeps the status and drops the text. Some literals
  // are split before a "d" because it would otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"204", 204, {}, "", ""},
      {"500 json",
       500,
       {{"Content-Type", "application/json"}},
       "{\"detail\":\"boom\"}",
       "HTTP 500: {\"detail\":\"boom\"}"},
      {"401 json",
       401,
       {{"Content-Type", "application/json"}},
       "{\"detail\":\"bad token\"}",
       "HTTP 401: {\"detail\":\"bad token\"}"},
      {"500 with data lines",
       500,
       {{"Content-Type", "text/event-stream"}},
       "data: 1\n",
       "HTTP 500: data: 1\n"},
      {"utf-16le with bom",
       503,
       {{"Content-Type", "text/plain; charset=utf-8"}},
       "\xFF\xFE"
       "d\0o\0w\0n\0"s,
       "HTTP 503: down"},
      {"iso-8859-1",
       400,
       {{"Content-Type", "text/plain; charset=iso-8859-1"}},
       "caf\xE9",
       "HTTP 400: caf\xC3\xA9"},
      {"iso-8859-2",
       500,
       {{"Content-Type", "application/json; charset=iso-8859-2"}},
       "{\"detail\":\"\xA3\xF3"
       "d\xBC\"}",
       "HTTP 500: {\"detail\":\"\xC5\x81\xC3\xB3"
       "d\xC5\xBA\"}"},
      {"windows-1251, quoted and in capitals",
       500,
       {{"Content-Type", "text/plain; charset=\"Windows-1251\""}},
       "\xCE\xF8\xE8\xE1\xEA\xE0",
       "HTTP 500: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"},
      {"shift_jis with a byte it cannot take",
       500,
       {{"Content-Type", "text/plain; charset=shift_jis"}},
       "\x82\xA0\xFF",
       "HTTP 500: \xE3\x81\x82\xEF\xBF\xBD"},
      {"utf-7 is read as utf-8",
       500,
       {{"Content-Type", "text/plain; charset=utf-7"}},
       "+ADw-",
       "HTTP 500: +ADw-"},
      {"unknown label",
       500,
       {{"Content-Type", "text/plain; charset=x-none"}},
       "caf\xC3\xA9",
       "HTTP 500: caf\xC3\xA9"},
      {"converter options in the label",
       500,
       {{"Content-Type", "text/plain; charset=\"iso-8859-2//TRANSLIT\""}},
       "\xA3",
       "HTTP 500: \xEF\xBF\xBD"},
      {"no content type, bad utf-8", 502, {}, "x\xFF", "HTTP 502: x\xEF\xBF\xBD"},
      {"unreadable body", 404, {{"Content-Length", "100"}}, "short", "HTTP 404: "},
      {"redirect is not followed", 302, {{"Location", "/elsewhere"}}, "moved", "HTTP 302: moved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.set_default(Script{response_head(c.status, c.headers), {{0ms, c.body}}});
    const auto o = relay(server.url());
    EXPECT_TRUE(o.messages.empty());
    if (c.expected.empty()) {
      EXPECT_EQ(o.error, std::nullopt);
    } else {
      EXPECT_EQ(o.error, c.expected);
    }
    // One request exactly: the redirect was not followed, and a failed status was not tried again.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(SseRelay, RequestFailuresAreRejectedWithTheClientsText) {
  HttpTestServer server;
  const std::string prefix = "HTTP request failed: ";
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> token;
  };
  // None of these reaches the server. The token is the only fault in the last case: its line break
  // would start a header of its own if it were sent as it is.
  const std::vector<Case> cases = {
      {"refused", "http://127.0.0.1:" + std::to_string(HttpTestServer::closed_port()) + "/s",
       std::nullopt},
      {"not a url", "not a url", std::nullopt},
      {"empty url", "", std::nullopt},
      {"file scheme", "file:///etc/hostname", std::nullopt},
      {"token with a line break", server.url(), std::string("abc\r\nX-Injected: 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = relay(c.url, c.token);
    ASSERT_TRUE(o.error);
    // The text after the prefix comes from the client and can vary, so it only has to be there.
    EXPECT_EQ(o.error->substr(0, prefix.size()), prefix);
    EXPECT_GT(o.error->size(), prefix.size()) << *o.error;
    EXPECT_TRUE(o.messages.empty());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(SseRelay, SendsTheHeadersInOrderAndTheBodyUnchanged) {
  HttpTestServer server;
  server.set_default(sse_script({{0ms, "data: 1\n"}}));
  // Longer than the size at which the client would otherwise ask for 100-continue.
  const std::string body = "{\"text\":\"caf\xC3\xA9\",\"pad\":\"" + std::string(3000, 'x') + "\"}";
  relay(server.url("/agentic/api/v3/report-generation"), std::nullopt, test_options(), body);
  relay(server.url(), std::string(""));
  relay(server.url(), std::string("tok.en-1"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // In the order of the three calls: no token, an empty one, a real one. An empty token still
  // sends the header, ending in "Bearer " with nothing behind it; only nullopt leaves it out. No
  // Expect header may appear, even with the long body.
  const std::vector<std::string> want_names[] = {
      {"Host", "Content-Type", "Accept", "Content-Length"},
      {"Host", "Content-Type", "Accept", "Authorization", "Content-Length"},
      {"Host", "Content-Type", "Accept", "Authorization", "Content-Length"},
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header_names(), want_names[i]) << i;
    EXPECT_EQ(r.header_line("Content-Type"), "Content-Type: application/json");
    EXPECT_EQ(r.header_line("Accept"), "Accept: text/event-stream");
  }
  EXPECT_EQ(requests[0].target, "/agentic/api/v3/report-generation");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].header_line("Authorization"), std::nullopt);
  EXPECT_EQ(requests[1].header_line("Authorization"), "Authorization: Bearer ");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[2].header_line("Authorization"), "Authorization: Bearer tok.en-1");
}

TEST(SseRelay, RelaysEachLineWhileTheStreamIsStillOpen) {
  HttpTestServer server;
  // A complete event and the start of another, after which the connection stays open.
  server.set_default(sse_script({{0ms, "data: 1\ndata: {\"a\""}}, /*hold_open=*/true));
  auto channel = std::make_shared<shell::testing::TestChannel>(1);
  // The call blocks until the stream ends, so it needs a thread of its own while this one watches
  // the channel.
  auto call = std::async(std::launch::async, [&] {
    return stream_sse_request(server.url(), "{}", std::nullopt, channel, test_options());
  });
  const auto deadline = Clock::now() + 5s;
  while (channel->messages().empty() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(channel->messages(), std::vector<json>{json(1)});
  // Still running: the event was passed on as it came and not saved up for the end.
  EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout);
  // Ends the stream in the middle of the second event. Its half value does not parse, so the
  // messages stay as they were.
  server.close_connections();
  EXPECT_TRUE(call.get().ok());
  EXPECT_EQ(channel->messages(), std::vector<json>{json(1)});
  EXPECT_TRUE(channel->ended());
}

TEST(SseRelay, TheHeadGetsTheIdleLimit) {
  HttpTestServer server;
  server.set_default(Script{"", {}});  // reads the request, never answers
  SseOptions o = test_options();
  o.idle_limit = 300ms;
  const auto r = relay(server.url(), std::string("t"), o);
  // The text names the limit from the options, here 300 ms. Before the head, silence is an error;
  // after it, as the next test shows, it is not.
  EXPECT_EQ(r.error, "HTTP request failed: no answer head within 300 ms");
  EXPECT_TRUE(r.messages.empty());
  EXPECT_GE(r.elapsed, 300ms);
  EXPECT_LT(r.elapsed, 3s);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(SseRelay, SilenceAfterTheHeadEndsTheStreamWithNull) {
  SseOptions o = test_options();
  o.idle_limit = 300ms;
  {
    SCOPED_TRACE("silent right after the head");
    HttpTestServer server;
    server.set_default(sse_script({}, /*hold_open=*/true));
    const auto r = relay(server.url(), std::nullopt, o);
    // The head has already come, so silence counts as the end of the stream and gives null.
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_GE(r.elapsed, 300ms);
    EXPECT_LT(r.elapsed, 3s);
  }
  {
    SCOPED_TRACE("silent after an event and half a line");
    HttpTestServer server;
    server.set_default(sse_script({{0ms, "data: 1\ndata: 2"}}, /*hold_open=*/true));
    const auto r = relay(server.url(), std::nullopt, o);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.messages, (Strings{"1", "2"}));
    // Both waits add up: 300 ms of silence, then 400 ms after the tail "2", which is relayed
    // although its line never ended.
    EXPECT_GE(r.elapsed, 300ms + kTailWait);
  }
}

TEST(SseRelay, IdleLimitRestartsAtEveryChunk) {
  HttpTestServer server;
  std::vector<Step> body;
  Strings expected;
  for (int i = 0; i < 5; ++i) {
    // Each gap of 200 ms is under the limit of 300 ms, but the second chunk comes at 400 ms: a
    // limit counted from the start would cut the stream after one event.
    body.push_back({200ms, ": ping\ndata: " + std::to_string(i) + "\n"});
    expected.push_back(std::to_string(i));
  }
  server.set_default(sse_script(std::move(body), /*hold_open=*/true));
  SseOptions o = test_options();
  o.idle_limit = 300ms;
  const auto r = relay(server.url(), std::nullopt, o);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.messages, expected);
  // Five gaps make 1000 ms, then the open but silent connection runs into the limit of 300 ms.
  EXPECT_GE(r.elapsed, 1000ms + 300ms);
}

TEST(SseRelay, RunsTwoStreamsAtOnce) {
  HttpTestServer server;
  auto script = [](const std::string& tag) {
    std::vector<Step> body;
    // Four pieces of 200 ms, so each stream takes at least 800 ms.
    for (int i = 0; i < 4; ++i)
      body.push_back({200ms, "data: \"" + tag + std::to_string(i) + "\"\n"});
    return sse_script(std::move(body));
  };
  server.route("/a", script("a"));
  server.route("/b", script("b"));
  const auto start = Clock::now();
  // Each call blocks its thread, so two threads are needed. They share the server, and the tag in
  // the events shows whether a message strayed into the other stream.
  auto a = std::async(std::launch::async, [&] { return relay(server.url("/a")); });
  auto b = std::async(std::launch::async, [&] { return relay(server.url("/b")); });
  const auto ra = a.get();
  const auto rb = b.get();
  EXPECT_EQ(ra.messages, (Strings{"\"a0\"", "\"a1\"", "\"a2\"", "\"a3\""}));
  EXPECT_EQ(rb.messages, (Strings{"\"b0\"", "\"b1\"", "\"b2\"", "\"b3\""}));
  EXPECT_EQ(ra.error, std::nullopt);
  EXPECT_EQ(rb.error, std::nullopt);
  // One after the other would take 1.6 s.
  EXPECT_LT(Clock::now() - start, 1400ms);
}

}  // namespace

namespace {

TEST(SseRelay, WritesNothingToTheConsole) {
  HttpTestServer server;
  // A relayed event and a line that is dropped, then an error body and a refused connection: the
  // paths on which something could be tempted to log.
  server.route("/ok", sse_script({{0ms, "data: {\"secret\":\"s\"}\ndata: bad\n"}}));
  server.route("/err", Script{response_head(500), {{0ms, "secret error"}}});
  // Captures at the level of the file descriptors, so output from libraries is caught as well as
  // the relay's own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  relay(server.url("/ok"), std::string("token"));
  relay(server.url("/err"), std::string("token"));
  relay("http://127.0.0.1:" + std::to_string(HttpTestServer::closed_port()) + "/x");
  // Both captures must end before the checks, or the report of a failure would be swallowed too.
  const auto out = testing::internal::GetCapturedStdout();
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

}  // namespace
