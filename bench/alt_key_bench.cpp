// Per-event cost of the Alt-key state machine: it runs inside the desktop's handling of every
// key event, so it must stay far below a microsecond.
#include <benchmark/benchmark.h>

#include <atomic>

#include "lib/alt_key_state.hpp"

namespace {

using platform::WM_KEYDOWN;
using platform::WM_KEYUP;
using platform::WM_SYSKEYDOWN;
using platform::WM_SYSKEYUP;

struct Key {
  uint32_t vk, message;
};

// Typing with an occasional Alt tap and Alt+C: the mix the hook sees all day.
constexpr Key MIX[] = {
    {0x48, WM_KEYDOWN},    {0x48, WM_KEYUP},      {0x49, WM_KEYDOWN},  {0x49, WM_KEYUP},
    {0xA4, WM_SYSKEYDOWN}, {0xA4, WM_SYSKEYUP},   {0x20, WM_KEYDOWN},  {0x20, WM_KEYUP},
    {0xA4, WM_SYSKEYDOWN}, {0x43, WM_SYSKEYDOWN}, {0x43, WM_SYSKEYUP}, {0xA4, WM_SYSKEYUP},
    {0xA0, WM_KEYDOWN},    {0x41, WM_KEYDOWN},    {0x41, WM_KEYUP},    {0xA0, WM_KEYUP},
};

void BM_AltKeyTransition(benchmark::State& state) {
  std::atomic<bool> alt{false}, other{false};
  size_t i = 0;
  for (auto _ : state) {
    const Key& k = MIX[i++ % std::size(MIX)];
    benchmark::DoNotOptimize(quorel::host::alt_key_transition(alt, other, k.vk, k.message));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AltKeyTransition);

// The hook procedure without a kept handle: flags and tests only, no print or emit.
void BM_AltKeyHookProcNoHandle(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const Key& k = MIX[i++ % std::size(MIX)];
    quorel::host::alt_key_hook_proc(platform::HC_ACTION, k.message, {k.vk});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AltKeyHookProcNoHandle);

}  // namespace

BENCHMARK_MAIN();
