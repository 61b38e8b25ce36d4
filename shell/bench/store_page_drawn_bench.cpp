// Timed runs of the store's web view on an X display (scripts/bench.sh runs it on an X server
// of its own), against storesim and the real QuilmServices: a store page requested until its
// first paint (the page reports it through the bridge after its first frame), and a bridge call
// from page script until the services program answered it (timed by the page itself).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/services_program.h"
#include "shell/pages/store/app_web_browser_javascript.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/display/display.h"
#include "ui/tests/support/test_window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kWait = std::chrono::seconds(60);

// The store's bridge, keeping what the page logs.
class LoggingBridge : public CAppWebBrowserJavaScript {
 public:
  using CAppWebBrowserJavaScript::CAppWebBrowserJavaScript;
  std::vector<std::pair<std::wstring, std::wstring>> logs;

 protected:
  plat::HRESULT InvokeMethod(ui::DISPID id, const std::vector<ui::Variant>& params, ui::Variant* result) override {
    if (id == kJsLogger) logs.emplace_back(params[1].bstrVal, params[2].bstrVal);
    return CAppWebBrowserJavaScript::InvokeMethod(id, params, result);
  }
};

void Pump() {
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
}

// Runs the window's messages until the page logged the title; its description, or nothing.
bool WaitForLog(LoggingBridge* bridge, const std::wstring& title, std::wstring* description = nullptr) {
  const auto end = Clock::now() + kWait;
  while (Clock::now() < end) {
    Pump();
    for (const auto& [logged, text] : bridge->logs) {
      if (logged != title) continue;
      if (description) *description = text;
      return true;
    }
    plat::Sleep(1);
  }
  return false;
}

// Everything the runs share: folders, storesim, the services program, a window with a web view.
class StoreBench {
 public:
  StoreBench() {
    for (const char* sub : {"appdata", "registry", "runtime"}) fs::create_directories(folder_ / sub);
    setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
    setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    PrepareProgramFolder(folder_ / "program", QUIL_BIN_DIR,
                         "StoreWeb=" + store_.HttpBase() + "\nStatisticsConfig=http://127.0.0.1:9\n");
    services_ = StartServicesProgram(QUIL_BIN_DIR);
    if (!services_ || !WaitForWorkerWindow()) return;
    window_ = std::make_unique<TestWindow>(LR"(<Window><WebBrowser name="web"/></Window>)");
    if (!window_->Open(980, 490)) return;
    window_->ShowWindow(true);
    web_ = window_->Find<ui::CWebBrowserUI>(L"web");
    bridge_ = new LoggingBridge(window_->GetHWND(), nullptr);
    bridge_->SetAllowedOrigins({store_.HttpBase()});
    web_->SetAllowedOrigins({store_.HttpBase()});
    web_->SetWebBrowserEventHandler(bridge_);
  }
  ~StoreBench() {
    if (web_) web_->SetWebBrowserEventHandler(nullptr);
    if (bridge_) bridge_->Release();
    if (window_) plat::DestroyWindow(window_->GetHWND());
    if (services_) CloseServicesProgram(WaitForWorkerWindow(1), services_, 60000);
  }

  bool Ready() const { return store_.Running() && web_ != nullptr && ui::Display().IsDrawn(); }
  std::wstring StoreUrl(const std::string& path) const { return plat::Utf8ToWide(store_.HttpBase() + path); }
  ui::CWebBrowserUI* Web() const { return web_; }
  LoggingBridge* Bridge() const { return bridge_; }
  std::string AppSize() const {
    return std::to_string(fs::file_size(storesim::StoreSimProcess::CatalogueFolder() + "/apk/com.quilstore.notes.apk"));
  }

 private:
  TempFolder folder_;
  storesim::StoreSimProcess store_;
  plat::HANDLE services_ = nullptr;
  std::unique_ptr<TestWindow> window_;
  ui::CWebBrowserUI* web_ = nullptr;
  LoggingBridge* bridge_ = nullptr;
};

// Made by the first run, ended by main (it ends the processes it started).
std::unique_ptr<StoreBench> g_bench;

StoreBench& Bench() {
  if (!g_bench) g_bench = std::make_unique<StoreBench>();
  return *g_bench;
}

void BM_StorePageRequestedToFirstPaint(benchmark::State& state) {
  StoreBench& bench = Bench();
  if (!bench.Ready()) {
    state.SkipWithError("no display, storesim or services program");
    return;
  }
  for (auto _ : state) {
    bench.Bridge()->logs.clear();
    const auto start = Clock::now();
    bench.Web()->Navigate2(bench.StoreUrl("/v2/frame.htm?type=soft"));
    if (!WaitForLog(bench.Bridge(), L"store painted")) {
      state.SkipWithError("the page was not painted");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_StorePageRequestedToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BridgeCallToServicesAnswer(benchmark::State& state) {
  StoreBench& bench = Bench();
  if (!bench.Ready()) {
    state.SkipWithError("no display, storesim or services program");
    return;
  }
  bench.Bridge()->logs.clear();
  bench.Web()->Navigate2(bench.StoreUrl("/v2/frame.htm?type=soft"));
  if (!WaitForLog(bench.Bridge(), L"store page")) {
    state.SkipWithError("the page did not load");
    return;
  }
  const std::string script =
      "(function(){var u=location.origin+'/files/apk/com.quilstore.notes.apk';var t=performance.now();"
      "window.external.InstallApp('1001','Notes',u,'','" + bench.AppSize() + "','com.quilstore.notes');"
      "window.external.JSLogger(1,'bridge call',String(performance.now()-t));})()";
  for (auto _ : state) {
    bench.Bridge()->logs.clear();
    std::wstring milliseconds;
    // The page logs the call's time once the bridge has answered.
    bench.Web()->GetWebView()->RunScript(script, [](bool) {});
    if (!WaitForLog(bench.Bridge(), L"bridge call", &milliseconds)) {
      state.SkipWithError("the call did not come back");
      return;
    }
    state.SetIterationTime(std::stod(plat::WideToUtf8(milliseconds)) / 1000.0);
  }
}
BENCHMARK(BM_BridgeCallToServicesAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  g_bench.reset();
  benchmark::Shutdown();
  return 0;
}
