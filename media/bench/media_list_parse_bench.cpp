// The steps of a media list answer that grow with the phone's photos, each on its own: the parse
// of the agent's list, its move into a store, and the page's copy of the store. Read beside
// grid_drawn_bench: they are the part of the first screen that a size's figures differ by.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/json/json_utility.h"
#include "media/bench/support/media_tabs_bench.h"
#include "media/manager/media_store.h"

namespace {

constexpr long long kDayMs = 86400000LL;

void BM_ParseMediaList(benchmark::State& state) {
  const std::string json = BenchListJson(static_cast<int>(state.range(0)), "DCIM", kDayMs);
  for (auto _ : state) {
    MediaLists lists;
    lists.ThumbFolder = L"/tmp/thumb/";
    benchmark::DoNotOptimize(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, kMediaCameraPhotos, json, nullptr, nullptr));
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * json.size()));
}
BENCHMARK(BM_ParseMediaList)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StoreAndCopy(benchmark::State& state) {
  const std::string json = BenchListJson(static_cast<int>(state.range(0)), "DCIM", kDayMs);
  MediaStore store;
  for (auto _ : state) {
    state.PauseTiming();
    MediaLists lists;
    lists.ThumbFolder = L"/tmp/thumb/";
    CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, kMediaCameraPhotos, json, nullptr, nullptr);
    state.ResumeTiming();
    store.Replace(std::move(lists.Items[kMediaCameraPhotos]), lists.ReplyCount[kMediaCameraPhotos]);
    benchmark::DoNotOptimize(store.Entries());
  }
}
BENCHMARK(BM_StoreAndCopy)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
