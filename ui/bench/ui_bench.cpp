// Benchmarks of the ui layer: rows from a kept builder, drawing a main-frame-sized window, and
// the bridge's round trip from page script to the window's thread and back (the last one
// needs a display: run under xvfb-run).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <vector>
#include <string>

#include "platform/base/code_page.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/layouts/list.h"
#include "ui/web/web_browser.h"
#include "ui/windows/window_wnd.h"

namespace {

// One list row with an icon, two labels, a progress bar and a button, shared by the list and
// drawing benchmarks.
constexpr wchar_t kRow[] = LR"(<ListContainerElement height="56">
  <Control width="48" bkimage="icon.png" padding="8,4,8,4"/>
  <VerticalLayout>
    <Label name="appname" text="应用名称" textcolor="#FF333333"/>
    <Label name="size" text="12.5MB" textcolor="#FF888888"/>
  </VerticalLayout>
  <Progress name="progress" width="120" value="40" forecolor="#FF2D8CF0"/>
  <Button name="btn_action" width="80" text="安装" bkcolor="#FF2D8CF0"/>
</ListContainerElement>)";

// A window that builds its controls from a layout string while it is being created, so FindControl
// and Paint can be used as soon as Create returns.
class BenchWindow : public ui::CWindowWnd {
 public:
  explicit BenchWindow(std::wstring layout) : layout_(std::move(layout)) { SetPaintManager(&manager_); }
  ui::CPaintManagerUI manager_;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"QuilBenchWindow"; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override {
    if (message == plat::WM_CREATE) {
      // The manager gets its window before the builder runs, since the builder is handed this
      // manager for the controls it makes.
      manager_.Init(hwnd_);
      ui::CDialogBuilder builder;
      manager_.AttachDialog(builder.Create(layout_, L"XML", nullptr, &manager_));
      return 0;
    }
    ui::LRESULT result = 0;
    // The manager has the first say on every message after creation; what it does not handle goes
    // to the base window.
    if (manager_.MessageHandler(message, wparam, lparam, result)) return result;
    return CWindowWnd::HandleMessage(message, wparam, lparam);
  }

 private:
  std::wstring layout_;
};

void BM_ListOf500RowsFromKeptBuilder(benchmark::State& state) {
  ui::CDialogBuilder builder;
  // Parses the row once outside the timed loop. This first tree is not needed and is deleted;
  // Create() without arguments then builds further rows from the kept layout.
  delete builder.Create(std::wstring(kRow));
  for (auto _ : state) {
    // The list lives inside the loop, so its destruction is timed along with building and layout.
    ui::CListUI list;
    for (int i = 0; i < 500; ++i) list.Add(builder.Create());
    list.SetPos(ui::RECT{0, 0, 980, 560});
    benchmark::DoNotOptimize(list.GetCount());
  }
}
BENCHMARK(BM_ListOf500RowsFromKeptBuilder)->Unit(benchmark::kMillisecond);

void BM_Draw980x620Window(benchmark::State& state) {
  std::wstring layout = LR"(<Window size="980,620" caption="0,0,0,70">
    <VerticalLayout bkcolor="#FFF5F7FA">
      <HorizontalLayout height="70" bkcolor="#FF2D8CF0" childpadding="10" inset="20,15,20,15">
        <Option text="首页" width="90" group="tabs" selected="true" textcolor="#FFFFFFFF"/>
        <Option text="软件" width="90" group="tabs" textcolor="#FFFFFFFF"/>
        <Option text="游戏" width="90" group="tabs" textcolor="#FFFFFFFF"/>
        <Control/><Edit width="200" text="搜索应用"/>
      </HorizontalLayout>
      <List name="list">)";
  // Twelve rows of 56 make 672 pixels, more than the 550 left below the 70-pixel header, so the
  // rows reach past the bottom of the window.
  for (int i = 0; i < 12; ++i) layout += kRow;
  layout += L"</List></VerticalLayout></Window>";
  BenchWindow window(layout);
  window.Create(nullptr, L"bench", plat::WS_POPUP, 0, 0, 0, 980, 620);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 980, 620);
  for (auto _ : state) {
    // A new context for each pass keeps clip and transform state from carrying over; the surface
    // is reused, so its allocation is not timed.
    cairo_t* cr = cairo_create(surface);
    window.manager_.Paint(cr, ui::RECT{0, 0, 980, 620});
    cairo_destroy(cr);
  }
  cairo_surface_destroy(surface);
  plat::DestroyWindow(window.GetHWND());
}
BENCHMARK(BM_Draw980x620Window)->Unit(benchmark::kMillisecond);

// Plays the program's side of the bridge: it receives the page's calls and keeps the figure that
// the page measured itself.
class Answer : public ui::CWebBrowserEventHandler, public ui::IExternalDispatch {
 public:
  ui::IExternalDispatch* GetExternal() override { return this; }
  plat::HRESULT GetIDsOfNames(const std::wstring& name, ui::DISPID* id) override {
    *id = ui::NamesEqualIgnoringCaseAndWidth(name, L"Done") ? 1 : 0;
    return plat::S_OK;
  }
  plat::HRESULT Invoke(ui::DISPID id, const std::vector<ui::Variant>& args, ui::Variant* result) override {
    if (id == 1) {
      // The page passes its result as text in the first argument. It is stored before done is set,
      // which ends the benchmark's message loop.
      per_call_us = std::stod(plat::WideToUtf8(args.at(0).bstrVal));
      done = true;
    }
    *result = ui::Variant::FromInt(1);
    return plat::S_OK;
  }
  bool done = false;
  double per_call_us = 0;
};

void BM_BridgeRoundTrip(benchmark::State& state) {
  if (!ui::Display().IsDrawn()) {
    state.SkipWithError("needs a display (run under xvfb-run)");
    return;
  }
  char folder_template[] = "/tmp/quil-bench-XXXXXX";
  const std::string page = std::string(mkdtemp(folder_template)) + "/bench.html";
  // The page times 2000 calls and reports microseconds per call: 400 ms in all gives 400 * 1000 /
  // 2000 = 200. The temporary stream closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream(page) << "<script>var n=2000,t=performance.now();"
                         "for(var i=0;i<n;i++)window.external.JudgeNetWork();"
                         "window.external.Done(String((performance.now()-t)*1000/n));</script>";
  BenchWindow window(LR"(<Window><WebBrowser name="web"/></Window>)");
  window.Create(nullptr, L"bench", plat::WS_POPUP, 0, 0, 0, 300, 200);
  auto* web = static_cast<ui::CWebBrowserUI*>(window.manager_.FindControl(L"web"));
  Answer answer;
  web->SetWebBrowserEventHandler(&answer);
  for (auto _ : state) {
    // Cleared before each load; otherwise the wait below would end at once with the previous
    // pass's figure.
    answer.done = false;
    web->Navigate2(plat::Utf8ToWide(page));
    // The calls are answered from this thread, so it must keep dispatching messages until Done
    // arrives. GetMessage returning 0 or less also ends the wait.
    plat::MSG msg;
    while (!answer.done && plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
    // Manual time is in seconds, so 200 microseconds is passed as 0.0002. Page loading stays out
    // of the result.
    state.SetIterationTime(answer.per_call_us / 1e6);
  }
  plat::DestroyWindow(window.GetHWND());
  unlink(page.c_str());
}
BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

// Without a display the program runs itself again on an X server of its own, so the bridge's
// benchmark runs too.
int main(int argc, char** argv) {
  const char* display = getenv("DISPLAY");
  // The variable marks a process already started through xvfb-run, so a child that still has no
  // display does not start another.
  if ((!display || !*display) && !getenv("QUIL_BENCH_NO_XVFB")) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    // execvp needs a null pointer after the last argument.
    args.push_back(nullptr);
    setenv("QUIL_BENCH_NO_XVFB", "1", 1);
    // Returns only on failure, for example when xvfb-run is not installed. The benchmarks then run
    // in this process and the bridge's one reports that it was skipped.
    execvp("xvfb-run", args.data());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
