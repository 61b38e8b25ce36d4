// The picture grid with 200, 2,000 and 20,000 camera photos whose thumbnails are on the PC
// already: from the connected event to the first screen of thumbnails drawn, and one scroll step
// of the grid drawn. The list answers come back as soon as they are asked for; the page draws
// headless into an image of the window's size. The grid's own cost should not grow with the
// photos: read the figures of one size against those of another.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "foundation/utility/thumb_path.h"
#include "media/bench/support/media_tabs_bench.h"
#include "platform/image/image.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "ui/core/button.h"
#include "ui/layouts/layouts.h"
#include "ui/render/image_cache.h"
#include "ui/testing/test_driver.h"

namespace {

// A photo a day, so the grid has its month headers.
constexpr long long kDayMs = 86400000LL;
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

struct Bench {
  const int photos;
  MediaTabsBench tabs;
  // The page's size in the restored frame.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 996, 569);
  ui::CContainerUI* grid = nullptr;

  explicit Bench(int count)
      : photos(count),
        tabs({BenchListJson(count, "DCIM", kDayMs), BenchListJson(0, "Pictures", kDayMs),
              BenchListJson(0, "Music", kDayMs), BenchListJson(0, "Movies", kDayMs)}) {
    // Every photo's thumbnail is cached on the PC: no thumbnail request.
    plat::Image thumb(160, 120);
    for (plat::UINT y = 0; y < 120; ++y) {
      for (plat::UINT x = 0; x < 160; ++x) thumb.SetPixel(x, y, plat::Rgba{static_cast<plat::BYTE>(x), 90, static_cast<plat::BYTE>(y), 255});
    }
    const std::wstring folder = ThumbFolderOfDevice(L"");
    for (int id = 1; id <= photos; ++id) thumb.Save(ThumbFilePath(folder, id), plat::ImageFormat::Jpeg);
    if (auto* camera = static_cast<ui::COptionUI*>(tabs.page().PaintManager().FindControl(L"opt_camera"))) {
      camera->Selected(true);
    }
    ui::testing::PumpMessages();
  }

  ~Bench() { cairo_surface_destroy(surface); }

  plat::HWND Window() { return tabs.page().GetHWND(); }
  // Found once: a search of the page's tree at every look would hold the tree from the fill.
  ui::CContainerUI* Grid() {
    if (grid == nullptr) grid = static_cast<ui::CContainerUI*>(tabs.page().PaintManager().FindControl(L"grid_camera"));
    return grid;
  }
  void PumpUntil(bool filled) {
    tabs.PumpUntil([this, filled] {
      ui::CContainerUI* list = Grid();
      return (list != nullptr && list->GetCount() > 0) == filled;
    });
  }
  void Draw() {
    cairo_t* cr = cairo_create(surface);
    const plat::RECT all{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    tabs.page().PaintManager().Paint(cr, all);
    cairo_destroy(cr);
  }
};

// One page at a time, for the photos the benchmark asks for (the last one is left to the exit).
Bench* TheBench(int photos) {
  static Bench* bench = nullptr;
  if (bench == nullptr || bench->photos != photos) {
    delete bench;
    bench = new Bench(photos);
  }
  return bench;
}

void BM_ConnectedToFirstScreenOfThumbnails(benchmark::State& state) {
  Bench* bench = TheBench(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    plat::PostMessage(bench->Window(), kMsgConnected, 0, 0);
    bench->PumpUntil(true);
    bench->Draw();
    state.PauseTiming();
    plat::PostMessage(bench->Window(), kMsgPagesNoDevice, 0, 0);
    bench->PumpUntil(false);
    ui::ClearImageCache();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConnectedToFirstScreenOfThumbnails)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridScrollStep(benchmark::State& state) {
  Bench* bench = TheBench(static_cast<int>(state.range(0)));
  plat::PostMessage(bench->Window(), kMsgConnected, 0, 0);
  bench->PumpUntil(true);
  bench->Draw();
  for (auto _ : state) {
    ui::CContainerUI* list = bench->Grid();
    if (list->GetScrollPos().cy >= list->GetScrollRange().cy) list->SetScrollPos(plat::SIZE{0, 0});
    list->LineDown();
    bench->Draw();
  }
}
BENCHMARK(BM_GridScrollStep)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
