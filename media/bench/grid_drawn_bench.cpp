// The picture grid with 2000 camera photos whose thumbnails are on the PC already: from the
// connected event to the first screen of thumbnails drawn, and one scroll step of the grid
// drawn. The list answers come back as soon as they are asked for; the page draws headless into
// an image of the window's size.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "foundation/utility/thumb_path.h"
#include "media/bench/support/media_tabs_bench.h"
#include "platform/image/image.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "ui/button.h"
#include "ui/layouts.h"
#include "ui/image_cache.h"
#include "ui/testing/test_driver.h"

namespace {

constexpr int kPhotos = 2000;
// A photo a day, so the grid has its month headers.
constexpr long long kDayMs = 86400000LL;
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

struct Bench {
  MediaTabsBench tabs{{BenchListJson(kPhotos, "DCIM", kDayMs), BenchListJson(0, "Pictures", kDayMs),
                       BenchListJson(0, "Music", kDayMs), BenchListJson(0, "Movies", kDayMs)}};
  // The page's size in the restored frame.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 996, 569);

  Bench() {
    // Every photo's thumbnail is cached on the PC: no thumbnail request.
    plat::Image thumb(160, 120);
    for (plat::UINT y = 0; y < 120; ++y) {
      for (plat::UINT x = 0; x < 160; ++x) thumb.SetPixel(x, y, plat::Rgba{static_cast<plat::BYTE>(x), 90, static_cast<plat::BYTE>(y), 255});
    }
    const std::wstring folder = ThumbFolderOfDevice(L"");
    for (int id = 1; id <= kPhotos; ++id) thumb.Save(ThumbFilePath(folder, id), plat::ImageFormat::Jpeg);
    if (auto* camera = static_cast<ui::COptionUI*>(tabs.page().PaintManager().FindControl(L"opt_camera"))) {
      camera->Selected(true);
    }
    ui::testing::PumpMessages();
  }

  plat::HWND Window() { return tabs.page().GetHWND(); }
  ui::CContainerUI* Grid() { return static_cast<ui::CContainerUI*>(tabs.page().PaintManager().FindControl(L"grid_camera")); }
  void PumpUntil(bool filled) {
    tabs.PumpUntil([this, filled] {
      ui::CContainerUI* grid = Grid();
      return (grid != nullptr && grid->GetCount() > 0) == filled;
    });
  }
  void Draw() {
    cairo_t* cr = cairo_create(surface);
    const plat::RECT all{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    tabs.page().PaintManager().Paint(cr, all);
    cairo_destroy(cr);
  }
};

Bench* TheBench() {
  static Bench* bench = new Bench;
  return bench;
}

void BM_ConnectedToFirstScreenOfThumbnails(benchmark::State& state) {
  Bench* bench = TheBench();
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
  state.counters["photos"] = kPhotos;
}
BENCHMARK(BM_ConnectedToFirstScreenOfThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridScrollStep(benchmark::State& state) {
  Bench* bench = TheBench();
  plat::PostMessage(bench->Window(), kMsgConnected, 0, 0);
  bench->PumpUntil(true);
  bench->Draw();
  for (auto _ : state) {
    ui::CContainerUI* grid = bench->Grid();
    if (grid->GetScrollPos().cy >= grid->GetScrollRange().cy) grid->SetScrollPos(plat::SIZE{0, 0});
    grid->LineDown();
    bench->Draw();
  }
}
BENCHMARK(BM_GridScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
