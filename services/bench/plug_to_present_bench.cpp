// Time from a device-change notification to the GUI's "device present" (code 0), through the
// real QuilmServices: the 200 ms debounce, the host-controller walk, identification, the
// shared slot and the window channel. One iteration is one plug; the unplug between is not
// timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "platform/tests/support/temp_folder.h"
#include "platform/window/window.h"
#include "services/bench/bench_services.h"
#include "services/tests/support/services_program.h"

namespace {

constexpr int kTimeoutMs = 15000;

void BM_PlugToDevicePresent(benchmark::State& state) {
  namespace fs = std::filesystem;
  TempFolder folder;
  for (const char* sub : {"appdata", "registry", "runtime"}) {
    fs::create_directories(folder / sub);
  }
  setenv("QUIL_APPDATA", (folder / "appdata").c_str(), 1);
  setenv("QUIL_REGISTRY", (folder / "registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
  PrepareProgramFolder(folder / "program", QUIL_BIN_DIR);
  BenchServices services(30000);
  if (!services.Start()) {
    state.SkipWithError("QuilmServices did not start");
    return;
  }
  GuiStandIn& gui = services.gui();
  const plat::HWND worker = services.worker();

  size_t codes = 0;
  for (auto _ : state) {
    const std::string phone =
        services.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, "BENCH"));
    const auto start = std::chrono::steady_clock::now();
    plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
    if (!gui.WaitForCodes(++codes, kTimeoutMs)) {
      state.SkipWithError("no device-present event");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    services.tree().Unplug(phone);
    plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
    if (!gui.WaitForCodes(++codes, kTimeoutMs)) {
      state.SkipWithError("no device-gone event");
      break;
    }
  }
}
BENCHMARK(BM_PlugToDevicePresent)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
