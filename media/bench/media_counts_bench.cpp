// From the connected event to every media count drawn, with 2000 camera photos on the phone: the
// services' list answers (written by the services' own code) come back as soon as they are asked
// for; the manager parses and stores them and sets the labels on the page's thread.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "media/bench/support/media_tabs_bench.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "ui/core/control.h"

namespace {

constexpr int kPhotos = 2000;
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

const wchar_t* const kCounted[kMediaTypeCount] = {L"相机照片  2000", L"手机图片  20", L"音乐  30", L"视频  10"};
const wchar_t* const kOptions[kMediaTypeCount] = {L"opt_camera", L"opt_exceptcamera", L"opt_audio", L"opt_video"};

bool Labels(MediaTabsBench& bench, bool counted) {
  for (int type = 0; type < kMediaTypeCount; ++type) {
    const std::wstring text = bench.page().PaintManager().FindControl(kOptions[type])->GetText();
    if (counted != (text == kCounted[type])) return false;
  }
  return true;
}

void BM_ConnectedToEveryCount(benchmark::State& state) {
  static auto* bench = new MediaTabsBench({BenchListJson(kPhotos, "DCIM", 1), BenchListJson(20, "Pictures", 1),
                                           BenchListJson(30, "Music", 1), BenchListJson(10, "Movies", 1)});
  for (auto _ : state) {
    plat::PostMessage(bench->page().GetHWND(), kMsgConnected, 0, 0);
    bench->PumpUntil([] { return Labels(*bench, true); });
    state.PauseTiming();
    plat::PostMessage(bench->page().GetHWND(), kMsgPagesNoDevice, 0, 0);
    bench->PumpUntil([] { return Labels(*bench, false); });
    state.ResumeTiming();
  }
  state.counters["photos"] = kPhotos;
}
BENCHMARK(BM_ConnectedToEveryCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
