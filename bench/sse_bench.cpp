// Rates of the server-sent-event relay: the host path (bytes through the line splitter and a
// channel to the text queued for the page), against its floor, splitting the same bytes into
// lines and copying each once; and a whole stream over loopback through stream_sse_request. Each
// reports events/s; the summary at the end prints the host path's ratio to the floor.
// Usage: taskset -c 2 build/bench/sse_bench   (one core)
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/json_reader.hpp"
#include "lib/sse_lines.hpp"
#include "lib/sse_relay.hpp"
#include "shell/page_item.hpp"
#include "support/http_test_server.hpp"

namespace {

// Queues each message as the web view's channel does (wrapped as a page item) and checks that
// the events come complete and in order.
class QueueingChannel : public shell::Channel {
 public:
  QueueingChannel() : Channel(1) { queued.reserve(16 * 1024); }
  uint64_t received = 0;
  bool in_order = true;
  bool ended = false;
  std::vector<std::string> queued;

 protected:
  const std::string head_ = "{\"kind\":\"channel\",\"id\":1,\"message\":";
  shell::Result<void> deliver(nlohmann::ordered_json raw) override {
    ended = raw.contains("end");
    return deliver_text(raw.dump());
  }
  shell::Result<void> deliver_text(std::string_view raw) override {
    shell::append_page_item(queued.emplace_back(), head_, raw);
    return {};
  }
  shell::Result<void> deliver_message(uint32_t index, std::string_view message_text) override {
    shell::append_channel_item(queued.emplace_back(), head_, index, message_text);
    if (index != received) in_order = false;
    ++received;
    return {};
  }
};

// One "data: " line of 200 bytes with its line feed, shaped like an observation event: members
// in the back-end's order, or already sorted as the page needs them.
std::string event_line(uint64_t i, bool sorted) {
  const std::string index = std::to_string(i);
  std::string head =
      sorted
          ? "data: {\"data\":{\"index\":" + index + ",\"line\":\""
          : "data: {\"node\":\"observations\",\"event\":\"observation_line\",\"data\":{\"index\":" +
                index + ",\"line\":\"";
  const std::string tail =
      sorted ? "\"},\"event\":\"observation_line\",\"node\":\"observations\"}\n" : "\"}}\n";
  std::string line = head;
  line.append(200 - head.size() - tail.size(), 'x');
  return line + tail;
}

std::string event_stream(uint64_t count, bool sorted) {
  std::string s;
  for (uint64_t i = 0; i < count; ++i) s += event_line(i, sorted);
  return s;
}

constexpr uint64_t kEvents = 10000;
constexpr size_t kChunk = 16 * 1024;

// One 200-byte line, without its line feed, through `read` over and over with scratch of type S.
template <typename S, typename Read>
void per_line(benchmark::State& state, bool sorted, Read read) {
  std::string line = event_line(12345, sorted);
  line.pop_back();
  S scratch;
  for (auto _ : state) {
    auto out = read(line, scratch);
    benchmark::DoNotOptimize(out);
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Parse only: one 200-byte line to the value the page gets.
void BM_ParseDataLine(benchmark::State& state) {
  per_line<quorel::host::sse::Scratch>(state, false, [](std::string_view line, auto& scratch) {
    return quorel::host::sse::parse_data_line(line, scratch);
  });
}
BENCHMARK(BM_ParseDataLine);

// The text the page gets for one 200-byte line: checked and passed as it is where its members
// are already sorted (argument 1), written out sorted where they are in the back-end's order (0).
void BM_DataLineText(benchmark::State& state) {
  per_line<quorel::host::sse::LineScratch>(
      state, state.range(0) == 1, [](std::string_view line, auto& scratch) {
        return quorel::host::sse::data_line_text(line, scratch);
      });
}
BENCHMARK(BM_DataLineText)->Arg(1)->Arg(0);

// The house JSON reader against the general-purpose parser on the same 200-byte value: the
// reason the reader exists.
void BM_ParseJsonValue(benchmark::State& state) {
  std::string line = event_line(12345, false);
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
  std::string line = event_line(12345, false);
  const std::string value = line.substr(6, line.size() - 7);
  for (auto _ : state) {
    auto v = nlohmann::json::parse(value, nullptr, false);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * value.size()));
}
BENCHMARK(BM_GeneralParser);

// The host path: bytes in 16 KiB chunks through the splitter into a channel, to the texts
// queued for the page. Argument: 1 for members already sorted, 0 for the back-end's order.
void BM_HostPath(benchmark::State& state) {
  const std::string stream = event_stream(kEvents, state.range(0) == 1);
  uint64_t total = 0;
  for (auto _ : state) {
    auto channel = std::make_shared<QueueingChannel>();
    quorel::host::sse::LineSplitter splitter(
        [&](std::string_view text) { (void)channel->send_text(text); });
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      splitter.feed(std::string_view(stream).substr(at, kChunk));
    }
    splitter.finish();
    channel->close();
    if (channel->received != kEvents || !channel->in_order || !channel->ended) {
      state.SkipWithError("lost events");
    }
    total += channel->received;
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
// CPU time: the figure is for one core, also on a machine that shares its cores.
BENCHMARK(BM_HostPath)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The host path without the channel: the same chunks through the splitter to a sink that only
// counts, so that the channel's share is the difference to BM_HostPath.
void BM_Splitter(benchmark::State& state) {
  const std::string stream = event_stream(kEvents, state.range(0) == 1);
  uint64_t total = 0;
  for (auto _ : state) {
    uint64_t lines = 0;
    quorel::host::sse::LineSplitter splitter([&](std::string_view text) {
      const char* at = text.data();
      benchmark::DoNotOptimize(at);
      ++lines;
    });
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      splitter.feed(std::string_view(stream).substr(at, kChunk));
    }
    splitter.finish();
    if (lines != kEvents) state.SkipWithError("lost events");
    total += lines;
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Splitter)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The floor of the host path: the same bytes in the same chunks split on line feeds, each line
// copied once into a queue, nothing checked.
void BM_Floor(benchmark::State& state) {
  const std::string stream = event_stream(kEvents, true);
  uint64_t total = 0;
  for (auto _ : state) {
    std::vector<std::string> queued;
    queued.reserve(16 * 1024);
    std::string open;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
      std::string_view chunk = std::string_view(stream).substr(at, kChunk);
      while (const void* nl = std::memchr(chunk.data(), '\n', chunk.size())) {
        const size_t n = static_cast<const char*>(nl) - chunk.data();
        open.append(chunk.substr(0, n));
        queued.push_back(open);
        open.clear();
        chunk.remove_prefix(n + 1);
      }
      open.append(chunk);
    }
    if (queued.size() != kEvents) state.SkipWithError("lost lines");
    total += queued.size();
    benchmark::DoNotOptimize(queued);
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// End to end: a 10,000-event stream from the loopback server through stream_sse_request.
void BM_LoopbackStream(benchmark::State& state) {
  quorel::testing::HttpTestServer server;
  std::vector<quorel::testing::Step> body;
  std::string chunk;
  for (uint64_t i = 0; i < kEvents; ++i) {
    chunk += event_line(i, false);
    if (chunk.size() >= kChunk) body.push_back({{}, std::move(chunk)}), chunk.clear();
  }
  if (!chunk.empty()) body.push_back({{}, chunk});
  server.set_default(quorel::testing::sse_script(std::move(body)));
  uint64_t total = 0;
  for (auto _ : state) {
    auto channel = std::make_shared<QueueingChannel>();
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

// The console's lines, and the events/s of each run kept for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (auto it = run.counters.find("events/s"); it != run.counters.end()) {
        rates[run.benchmark_name()] = it->second;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  const auto rate = [&](const std::string& name) {
    auto it = summary.rates.find(name);
    return it == summary.rates.end() ? 0.0 : it->second;
  };
  const double floor = rate("BM_Floor");
  for (const auto& [label, name] : {std::pair{"sorted members", "BM_HostPath/1"},
                                    std::pair{"back-end's order", "BM_HostPath/0"}}) {
    const double r = rate(name);
    if (r == 0 || floor == 0) continue;
    std::printf(
        "host path on one core (CPU time), %s: %.2f M events/s; floor (split and copy) %.2f M "
        "events/s; %.2fx the "
        "floor's time\n",
        label, r / 1e6, floor / 1e6, floor / r);
  }
  benchmark::Shutdown();
  return 0;
}
