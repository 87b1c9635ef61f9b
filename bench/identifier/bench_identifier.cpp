// What the composition costs beside the platform queries it is made of, and what comparing
// with a record and warning cost on top of it.
#include "identifier/HWIDInformation.h"
#include "library/tarnik_hwid.h"
#include "records/Changes.h"
#include "records/Environment.h"
#include "records/Record.h"
#include "records/Report.h"
#include "records/Warnings.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tarnik;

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

// The same through libtarnik-hwid.so.1, as a licensed program calls it.
static void BM_LibraryGet(benchmark::State& state)
{
    char hwid[TARNIK_HWID_BUFFER_SIZE];
    tarnik_hwid_error error;
    for (auto _ : state) {
        if (tarnik_hwid_get(hwid, sizeof hwid, &error) != TARNIK_HWID_OK)
            state.SkipWithError(error.message);
        benchmark::DoNotOptimize(hwid);
    }
}
BENCHMARK(BM_LibraryGet);

static MachineFacts Gathered()
{
    MachineFacts facts;
    GatherMachineFacts(facts);
    return facts;
}

// A record as --json prints it on this machine, read by --against.
static const std::string& ThisMachinesRecord()
{
    static const std::string record = [] {
        const MachineFacts facts = Gathered();
        return WriteRecord(facts, ComposeHWID(facts), WarningsFor(facts, ContainerMarker()));
    }();
    return record;
}

// What --against and the warnings add: reading the record, comparing, warning (with the
// container markers looked up), and the text of both.
static void CompareAndWarn(const MachineFacts& facts)
{
    const Record record = ParseRecord(ThisMachinesRecord());
    const Comparison comparison = Compare(record, facts, ThisPlatform());
    benchmark::DoNotOptimize(ComparisonText(record, comparison));
    benchmark::DoNotOptimize(WarningsFor(facts, ContainerMarker()));
}

static void BM_CompareAndWarnOnly(benchmark::State& state)
{
    const MachineFacts facts = Gathered();
    for (auto _ : state)
        CompareAndWarn(facts);
}
BENCHMARK(BM_CompareAndWarnOnly);

static void BM_GetHWIDCompareAndWarn(benchmark::State& state)
{
    ThisMachinesRecord();
    for (auto _ : state) {
        const MachineFacts facts = Gathered();
        benchmark::DoNotOptimize(ComposeHWID(facts).HWID);
        CompareAndWarn(facts);
    }
}
BENCHMARK(BM_GetHWIDCompareAndWarn);

BENCHMARK_MAIN();
