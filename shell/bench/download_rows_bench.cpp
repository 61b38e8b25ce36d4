// The download-task window with 200 queued tasks while their events flow: rows updated per
// second by the worker (progress events through the IPC window's road), rows drawn per second
// (the whole window painted into an image while progress events keep changing rows), and the
// program's resident memory.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/thread/thread.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/layouts/list.h"
#include "ui/testing/test_driver.h"

namespace {

constexpr int kTasks = 200;
constexpr int kFirstId = 100000;
// With 200 tasks, a row gets its next event after ten frames.
constexpr int kRowsChangedPerFrame = 20;

const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// Takes the second number of statm, the resident pages, at 4 KB each: 2500 pages give 10000. The
// result is 0 when the file cannot be opened or read.
long ResidentKb() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * 4;
}

// Goes straight to the window's worker thread. The builder is local, so PostCopyToThread must be
// done with its bytes when it returns.
void Post(const CAppDownloadManagerUI& window, plat::UINT code, std::uint16_t command,
          std::initializer_list<std::pair<std::uint32_t, std::string>> tags) {
  CTaggedMsgBuilder builder;
  builder.Begin(command);
  for (const auto& [tag, text] : tags) builder.AddText(tag, text);
  PostCopyToThread(builder.Size(), window.WorkerThreadId(), code, builder.Data());
}

// The window with its 200 rows, made once.
CAppDownloadManagerUI& Window() {
  // The initializer runs once, so both benchmarks use the same window and rows; nothing here
  // deletes it.
  static CAppDownloadManagerUI* window = [] {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    auto* made = new CAppDownloadManagerUI;
    made->Create(nullptr, nullptr);
    // Ids run from 100000 to 100199. The posts return before the rows exist, so the wait below
    // lasts until the list counts 201, one item more than the tasks.
    for (int i = 0; i < kTasks; ++i) {
      const std::string id = std::to_string(kFirstId + i);
      Post(*made, kMsgTaskAdded, 217,
           {{kTagAppId, id}, {kTagAppName, "App " + id}, {kTagIcon, ""}, {kTagSize, "0KB/8.0MB"},
            {kTagTaskState, "4"}, {kTagPercent, "0"}});
    }
    while (made->List()->GetCount() < kTasks + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return made;
  }();
  return *window;
}

// Looks at the row with id 100199. A missing row or bar gives -1, which equals no percent from 1
// to 100, so the caller goes on waiting.
int LastPercent(CAppDownloadManagerUI& window) {
  auto* row = static_cast<ui::CContainerUI*>(window.FindRow(std::to_wstring(kFirstId + kTasks - 1)));
  auto* bar = row ? static_cast<ui::CProgressUI*>(row->FindSubControl(L"prog_dlapp")) : nullptr;
  return bar ? bar->GetValue() : -1;
}

void BM_RowsUpdatedByTaskEvents(benchmark::State& state) {
  CAppDownloadManagerUI& window = Window();
  int percent = 0;
  for (auto _ : state) {
    // Runs from 1 to 100 and then starts again: 100 % 100 + 1 = 1. Each round's value differs from
    // the last one, so old bars cannot end the wait.
    percent = percent % 100 + 1;
    const std::string text = std::to_string(percent);
    // The last row is posted last and is the one the wait looks at: as a thread's queue keeps its
    // order, the other 199 events have been taken by then.
    for (int i = 0; i < kTasks; ++i) {
      Post(window, kMsgDownloadProgress, 201,
           {{kTagAppId, std::to_string(kFirstId + i)}, {kTagSize, "1.0MB/8.0MB"}, {kTagPercent, text}});
    }
    while (LastPercent(window) != percent) std::this_thread::yield();
  }
  // Ten rounds in 2 seconds would give 10 * 200 / 2 = 1000 rows per second.
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTasks,
                                                    benchmark::Counter::kIsRate);
  state.counters["resident_kb"] = static_cast<double>(ResidentKb());
}
BENCHMARK(BM_RowsUpdatedByTaskEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RowsDrawn(benchmark::State& state) {
  CAppDownloadManagerUI& window = Window();
  ui::CPaintManagerUI& pm = window.PaintManager();
  // The surface, the painted rectangle and the visibility test below share the size 708 by 481 and
  // have to change together.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 708, 481);
  cairo_t* cr = cairo_create(surface);
  int shown = 0;
  int next = 0;
  int percent = 0;
  for (auto _ : state) {
    // The events keep flowing: the worker changes rows while the window paints.
    percent = percent % 100 + 1;
    const std::string text = std::to_string(percent);
    // next lives on between frames and wraps at 200: the first frame changes rows 0 to 19, the
    // second 20 to 39.
    for (int i = 0; i < kRowsChangedPerFrame; ++i, next = (next + 1) % kTasks) {
      Post(window, kMsgDownloadProgress, 201,
           {{kTagAppId, std::to_string(kFirstId + next)}, {kTagSize, "1.0MB/8.0MB"}, {kTagPercent, text}});
    }
    // Scrolled a little every frame, so each paint lays out and draws fresh rows.
    auto* body = window.List()->GetList();
    const int range = body->GetScrollRange().cy;
    // Moves on by 37 and wraps: at 980 in a range of 1000 it goes to 1017 % 1000 = 17. The test
    // also keeps the modulo from dividing by zero.
    body->SetScrollPos(ui::SIZE{0, range > 0 ? (body->GetScrollPos().cy + 37) % range : 0});
    pm.Paint(cr, ui::RECT{0, 0, 708, 481});
    shown = 0;
    // Starts at 1 because of the one item that is not a task. A row counts when at least part of
    // it lies in the painted height.
    for (int i = 1; i < window.List()->GetCount(); ++i) {
      const ui::RECT pos = window.List()->GetItemAt(i)->GetPos();
      if (pos.bottom > 0 && pos.top < 481) ++shown;
    }
  }
  // Uses the count from the last frame for all frames: 12 visible rows and 50 frames make 600 rows
  // over the measured time.
  state.counters["rows_drawn_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * shown, benchmark::Counter::kIsRate);
  state.counters["resident_kb"] = static_cast<double>(ResidentKb());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_RowsDrawn)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
