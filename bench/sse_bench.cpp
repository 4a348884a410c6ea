// Rates of the server-sent-event relay: the line splitter feeding a channel, and a whole stream
// over loopback through stream_sse_request. Both report events/s.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/json_reader.hpp"
#include "lib/sse_lines.hpp"
#include "lib/sse_relay.hpp"
#include "support/http_test_server.hpp"

namespace {

// Counts what reaches the page and checks that the events come complete and in order.
class CountingChannel : public shell::Channel {
 public:
  CountingChannel() : Channel(1) {}
  uint64_t received = 0;
  bool in_order = true;

 protected:
  shell::Result<void> deliver(nlohmann::ordered_json raw) override {
    if (raw.contains("message")) {
      const auto& m = raw["message"];
      if (raw["index"] != received || m["data"]["index"] != received) in_order = false;
      ++received;
    }
    return {};
  }
};

// One "data: " line of 200 bytes with its line feed, shaped like an observation event.
std::string event_line(uint64_t i) {
  std::string head =
      "data: {\"node\":\"observations\",\"event\":\"observation_line\",\"data\":{\"index\":" +
      std::to_string(i) + ",\"line\":\"";
  const std::string tail = "\"}}\n";
  std::string line = head;
  line.append(200 - head.size() - tail.size(), 'x');
  return line + tail;
}

std::string event_stream(uint64_t count) {
  std::string s;
  for (uint64_t i = 0; i < count; ++i) s += event_line(i);
  return s;
}

// Parse only: one 200-byte line to the value the page gets.
void BM_ParseDataLine(benchmark::State& state) {
  std::string line = event_line(12345);
  line.pop_back();
  quorel::host::sse::Scratch scratch;
  for (auto _ : state) {
    auto v = quorel::host::sse::parse_data_line(line, scratch);
    benchmark::DoNotOptimize(v);
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseDataLine);

// The house JSON reader against the general-purpose parser on the same 200-byte value: the
// reason the reader exists.
void BM_ParseJsonValue(benchmark::State& state) {
  std::string line = event_line(12345);
  const std::string value = line.substr(6, line.size() - 7);
  quorel::host::sse::Scratch scratch;
  for (auto _ : state) {
    auto v = quorel::host::sse::parse_json_value(value, scratch);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * value.size()));
}
BENCHMARK(BM_ParseJsonValue);

void BM_GeneralParser(benchmark::State& state) {
  std::string line = event_line(12345);
  const std::string value = line.substr(6, line.size() - 7);
  for (auto _ : state) {
    auto v = nlohmann::json::parse(value, nullptr, false);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * value.size()));
}
BENCHMARK(BM_GeneralParser);

// Parse and forward: bytes in 16 KiB chunks through the splitter into a channel, with the
// relay's one yield per value.
void BM_SplitterToChannel(benchmark::State& state) {
  constexpr uint64_t kEvents = 10000;
  const std::string stream = event_stream(kEvents);
  constexpr size_t kChunk = 16 * 1024;
  uint64_t total = 0;
  for (auto _ : state) {
    auto channel = std::make_shared<CountingChannel>();
    quorel::host::sse::LineSplitter splitter([&](nlohmann::ordered_json&& v) {
      (void)channel->send(v);
      std::this_thread::yield();
    });
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      splitter.feed(std::string_view(stream).substr(at, kChunk));
    }
    splitter.finish();
    if (channel->received != kEvents || !channel->in_order) state.SkipWithError("lost events");
    total += channel->received;
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SplitterToChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

// End to end: a 10,000-event stream from the loopback server through stream_sse_request.
void BM_LoopbackStream(benchmark::State& state) {
  constexpr uint64_t kEvents = 10000;
  quorel::testing::HttpTestServer server;
  std::vector<quorel::testing::Step> body;
  std::string chunk;
  for (uint64_t i = 0; i < kEvents; ++i) {
    chunk += event_line(i);
    if (chunk.size() >= 16 * 1024) body.push_back({{}, std::move(chunk)}), chunk.clear();
  }
  if (!chunk.empty()) body.push_back({{}, chunk});
  server.set_default(quorel::testing::sse_script(std::move(body)));
  uint64_t total = 0;
  for (auto _ : state) {
    auto channel = std::make_shared<CountingChannel>();
    auto r = quorel::host::stream_sse_request(server.url(), "{}", std::nullopt, channel);
    if (!r.ok() || channel->received != kEvents || !channel->in_order) {
      state.SkipWithError("stream incomplete or out of order");
    }
    total += channel->received;
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopbackStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
