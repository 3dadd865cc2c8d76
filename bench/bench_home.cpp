// Home protocol codec throughput: encoding commands and decoding reply units.
#include "core/Text.h"
#include "home/HomeCodec.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvid;

const std::string kMessage =
    "IM_IN:alice:Arial||0,0,255||-536870897||1||10||0:alice@example.org:"
    "Are we still meeting at 10:30 tomorrow? Bring the slides: all of them.";

void BM_EncodeCommand(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeHomeCommand(kMessage));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage.size()));
}
BENCHMARK(BM_EncodeCommand);

void BM_DecodeAndSplitReply(benchmark::State& state) {
    const std::string unit = Base64Encode(kMessage) + "=";
    for (auto _ : state) {
        auto fields = SplitFields(HomeDecode(unit), ":");
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unit.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeAndSplitReply);

} // namespace
