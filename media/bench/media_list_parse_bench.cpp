// The steps of a media list answer that grow with the phone's photos, each on its own: the read
// of the agent's list whole (as the services program merges it), the grid's first pass over it
// (the index), and the index's move into a store with the page's copy of the store. Read beside
// grid_drawn_bench: they are the part of the first screen that a size's figures differ by.
#include <benchmark/benchmark.h>

#include <memory>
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

void BM_IndexMediaList(benchmark::State& state) {
  const std::string json = BenchListJson(static_cast<int>(state.range(0)), "DCIM", kDayMs);
  for (auto _ : state) {
    MediaListIndex index;
    benchmark::DoNotOptimize(CJsonUtility::IndexPDAProxyMediaLst(nullptr, &index, kMediaCameraPhotos, json, nullptr, nullptr));
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * json.size()));
}
BENCHMARK(BM_IndexMediaList)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StoreAndCopy(benchmark::State& state) {
  const auto json = std::make_shared<const std::string>(BenchListJson(static_cast<int>(state.range(0)), "DCIM", kDayMs));
  MediaStore store;
  for (auto _ : state) {
    state.PauseTiming();
    MediaListIndex index;
    CJsonUtility::IndexPDAProxyMediaLst(nullptr, &index, kMediaCameraPhotos, *json, nullptr, nullptr);
    state.ResumeTiming();
    store.Replace(MediaEntries(json, std::move(index.slots), kMediaCameraPhotos, L"/tmp/thumb/"), index.elements);
    benchmark::DoNotOptimize(store.Snapshot());
  }
}
BENCHMARK(BM_StoreAndCopy)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
