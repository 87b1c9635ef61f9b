// What the composition costs beside the platform queries it is made of.
#include "HWIDInformation.h"

#include <benchmark/benchmark.h>

static void BM_PlatformQueries(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetComputerNetName());
        benchmark::DoNotOptimize(GetCPUID1());
        benchmark::DoNotOptimize(GetFirstAdapterMacAddress());
        benchmark::DoNotOptimize(GetHDDID());
    }
}
BENCHMARK(BM_PlatformQueries);

static void BM_GetHWID(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetHWID());
}
BENCHMARK(BM_GetHWID);

BENCHMARK_MAIN();
