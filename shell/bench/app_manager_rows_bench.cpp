// The app manager page with 500 apps: from the phone-connected message (9217) through the
// list's fragments to every row made and the list drawn, and one sort of the 500 rows.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "foundation/ipc/message_codes.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/page_frame.h"
#include "shell/shell_defs.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/list.h"

namespace {

constexpr int kApps = 500;
// kApps must be a multiple of this, since the inner loop of Fragments fills whole fragments: 505
// apps would give 510 rows and the waits for 505 could fail. As it stands, 50 fragments are sent.
constexpr int kPerFragment = 10;
constexpr int kWidth = 830;
constexpr int kHeight = 490;

// Runs during static initialization, so the variable is set before main makes a window; an
// inherited value is overwritten.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// Runs what waits in this thread's queue: the page's window lives on it.
void Pump() {
  plat::MSG msg{};
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
}

// The length travels in wparam and the pointer in lparam. The block is not freed here, because the
// message is handled only after this function has returned.
void PostBlock(CAppManagerUI& page, plat::UINT message, const std::string& bytes) {
  // The extra byte keeps the block from being empty for the closing message; it is neither filled
  // nor counted in wparam.
  auto* block = new unsigned char[bytes.size() + 1];
  std::memcpy(block, bytes.data(), bytes.size());
  plat::PostMessage(page.GetHWND(), message, bytes.size(), reinterpret_cast<plat::LPARAM>(block));
}

// The fragments the services program passes on: 500 user apps, ten to a fragment.
std::vector<std::string> Fragments() {
  std::vector<std::string> fragments;
  for (int first = 0; first < kApps; first += kPerFragment) {
    std::string data;
    for (int i = first; i < first + kPerFragment; ++i) {
      const std::string n = std::to_string(i);
      // The comma goes before each object but the first. Sizes are scattered yet the same in each
      // run: app 1 gets 1000 + 7919 % 5000 = 3919.
      data += std::string(data.empty() ? "" : ",") + R"({"package_name":"com.bench.app)" + n +
              R"(","software_name":"App )" + n + R"(","version_name":"1.)" + n + R"(","version_code":)" + n +
              R"(,"size":)" + std::to_string(1000 + (i * 7919) % 5000) + R"(,"flags":0})";
    }
    fragments.push_back(R"({"result":0,"total":)" + std::to_string(kApps) + R"(,"data":[)" + data + "]}");
  }
  return fragments;
}

// Members are built in the order written. That is why the skin is set by a member's initializer:
// the constructor's body runs only after page has been made.
struct Page {
  // The skin before the page: its row templates are loaded when it is made.
  const bool skin = [] {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    return true;
  }();
  CInertPageFrame frame;
  CAppManagerUI page{nullptr, 600000};
  Page() {
    page.CreatePageWindow(&frame);
    ui::SetWindowPos(page.GetHWND(), nullptr, 0, 0, kWidth, kHeight, plat::SWP_NOZORDER);
  }
  // The layout must hold a list of this name, as the callers use the result untested. They take
  // the tree lock first.
  ui::CListUI* Installed() { return static_cast<ui::CListUI*>(page.PaintManager().FindControl(L"list_installedapp")); }
  int Rows() {
    auto tree = std::unique_lock(page.PaintManager().TreeMutex());
    return Installed()->GetCount();
  }
  // Pumps the page's window until the installed list holds rows rows (bounded).
  bool WaitForRows(int rows) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The page's window belongs to this thread, so without Pump the posted messages would stay in
    // the queue and the count would not move.
    while (Rows() != rows) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump();
      std::this_thread::yield();
    }
    return true;
  }
  std::wstring FirstRow() {
    auto tree = std::unique_lock(page.PaintManager().TreeMutex());
    // An empty list gives an empty name, so item 0 is not asked for when there is none.
    return Installed()->GetCount() > 0 ? Installed()->GetItemAt(0)->GetName() : L"";
  }
  void Draw(cairo_t* cr) {
    Pump();
    page.PaintManager().Paint(cr, ui::RECT{0, 0, kWidth, kHeight});
  }
};

Page& ThePage() {
  // Made at first use and not deleted; both benchmarks share this page and the rows left in it.
  static Page* page = new Page;
  return *page;
}

void BM_FiveHundredAppsFromConnectToRowsDrawn(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.page.GetHWND()) {
    state.SkipWithError("no page window");
    return;
  }
  const std::vector<std::string> fragments = Fragments();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    state.PauseTiming();
    plat::PostMessage(page.page.GetHWND(), kMsgPagesNoDevice, 0, 0);
    // The 500 rows of the round before would satisfy the later wait at once, so the list must be
    // seen empty first. This is done with the clock stopped.
    if (!page.WaitForRows(0)) {
      state.SkipWithError("the lists were not cleared");
      // Leaves the loop but not the function, so the cairo objects are still freed.
      break;
    }
    state.ResumeTiming();
    plat::PostMessage(page.page.GetHWND(), kMsgConnected, 0, 0);
    for (const std::string& fragment : fragments) PostBlock(page.page, kMsgAppListFragment, fragment);
    PostBlock(page.page, kMsgAppList, "");
    if (!page.WaitForRows(kApps)) {
      state.SkipWithError(("rows: " + std::to_string(page.Rows())).c_str());
      break;
    }
    page.Draw(cr);
  }
  state.counters["apps"] = kApps;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_FiveHundredAppsFromConnectToRowsDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortFiveHundredRows(benchmark::State& state) {
  Page& page = ThePage();
  // When this benchmark runs alone the page is still empty and is filled here; after the other one
  // the rows are already there.
  if (page.Rows() < kApps) {
    plat::PostMessage(page.page.GetHWND(), kMsgConnected, 0, 0);
    for (const std::string& fragment : Fragments()) PostBlock(page.page, kMsgAppListFragment, fragment);
    if (!page.WaitForRows(kApps)) {
      state.SkipWithError(("rows: " + std::to_string(page.Rows())).c_str());
      return;
    }
  }
  for (auto _ : state) {
    // Each click reverses the order by name: the first row changes when the sort is done.
    const std::wstring first = page.FirstRow();
    // Goes to the list's own thread, so the wait below need not pump this thread's messages.
    plat::PostThreadMessage(page.page.ListThreadId(), kMsgSortClicked, kSortByName, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The count is tested as well, because a new first row alone does not show that all 500 rows
    // are in place.
    while (page.FirstRow() == first || page.Rows() < kApps) {
      if (std::chrono::steady_clock::now() > end) {
        state.SkipWithError("the rows were not sorted");
        return;
      }
      std::this_thread::yield();
    }
  }
  state.counters["rows"] = kApps;
}
BENCHMARK(BM_SortFiveHundredRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
