// The stream gate over a 4 MiB answer in 16-byte deltas, as a slow or hostile peer
// might send it (goal: under 2 s for the whole answer). Each delta must cost its own
// size, not that of the answer so far.
#include <benchmark/benchmark.h>

#include <string>

#include "services/ai/banned_phrases.hpp"

namespace {

void BM_PhraseGate4MiBIn16ByteDeltas(benchmark::State& state) {
  const std::string delta = "figures as kept ";  // 16 bytes, no phrase
  const std::size_t deltas = (4u << 20) / delta.size();
  for (auto _ : state) {
    tobrink::ai::StreamPhraseGate gate;
    std::size_t released = 0;
    for (std::size_t i = 0; i < deltas; ++i) released += tobrink::ai::gate_stream_delta(gate, delta).size();
    benchmark::DoNotOptimize(released);
    if (gate.blocked) state.SkipWithError("blocked on clean text");
  }
}
BENCHMARK(BM_PhraseGate4MiBIn16ByteDeltas)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
