// Serving times of the embedded assets: the main script bundle (goal < 10 ms) and the page
// shell (goal < 0.5 ms), each decompressed afresh per request as in the app.
#include <benchmark/benchmark.h>

#include <string>

#include "quorel/context/context.hpp"
#include "quorel/context/resolver.hpp"

namespace {

using quorel::context::embedded_assets;

// The largest script of the table: the application's bundle.
std::string bundle_path() {
  std::string best;
  size_t best_size = 0;
  for (const auto& e : embedded_assets().assets) {
    if (e.path.ends_with(".js") && e.stored.size() >= best_size) {
      best = std::string(e.path);
      best_size = e.stored.size();
    }
  }
  return best;
}

void BM_ServeScriptBundle(benchmark::State& state) {
  const std::string path = bundle_path();
  if (path.empty()) {
    state.SkipWithError("no script in the table");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto a = quorel::context::resolve_asset(embedded_assets(), path);
    benchmark::DoNotOptimize(a);
    bytes += a ? a->body.size() : 0;
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ServeScriptBundle)->Unit(benchmark::kMillisecond);

void BM_ServePageShell(benchmark::State& state) {
  for (auto _ : state) {
    auto a = quorel::context::resolve_asset(embedded_assets(), "/floater");
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ServePageShell)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
