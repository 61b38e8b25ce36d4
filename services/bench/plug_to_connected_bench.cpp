// Time from a device-change notification to the GUI's connected event 9217, through the real
// QuilmServices and the simulated phone behind Debian's adb: the debounce, the USB walk and
// identification, the monitor's pass, the driver flow's adb query, the phone history and the
// event. The agent is already on the phone (a first, untimed plug installs it). One iteration
// is one plug; the unplug between is not timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/bench/bench_services.h"
#include "services/tests/support/services_program.h"

namespace {

constexpr int kTimeoutMs = 60000;
constexpr char kSerial[] = "BENCHFLOW";

// One plug, waited for until 9217; then the unplug, waited for until the device is gone.
bool Cycle(phonesim::SysfsTree& tree, plat::HWND worker, GuiStandIn& gui, double* seconds) {
  const size_t connected = gui.CountOf(kMsgConnected);
  const size_t gone = gui.CountOf(kMsgDeviceGone);
  const std::string phone = tree.Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
  const auto start = std::chrono::steady_clock::now();
  plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
  if (!gui.WaitForCount(kMsgConnected, connected + 1, kTimeoutMs)) return false;
  if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tree.Unplug(phone);
  plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
  return gui.WaitForCount(kMsgDeviceGone, gone + 1, kTimeoutMs);
}

void BM_PlugToConnected(benchmark::State& state) {
  namespace fs = std::filesystem;
  PhoneSim sim;
  sim.AddPhone(kSerial);
  if (!sim.started()) {
    state.SkipWithError("phonesim did not start");
    return;
  }
  const std::string program = sim.folder() / "program";
  PrepareProgramFolder(program, QUIL_BIN_DIR);
  for (const char* file : {"adb", "DaskConnectAssistant.apk", "appcenter4android_702876.apk"}) {
    fs::create_symlink(std::string(QUIL_BIN_DIR) + "/" + file, program + "/" + file);
  }
  BenchServices services(60000);
  if (!services.Start()) {
    state.SkipWithError("QuilmServices did not start");
    return;
  }
  GuiStandIn& gui = services.gui();
  const plat::HWND worker = services.worker();
  // The first plug installs the agent; later plugs find it on the phone.
  if (worker == nullptr || !Cycle(services.tree(), worker, gui, nullptr)) {
    state.SkipWithError("the first plug did not connect");
  } else {
    plat::Sleep(3000);  // the agent set-up of the first plug ends
    std::vector<double> times;
    for (auto _ : state) {
      double seconds = 0;
      if (!Cycle(services.tree(), worker, gui, &seconds)) {
        state.SkipWithError("no connected event");
        break;
      }
      state.SetIterationTime(seconds);
      times.push_back(seconds);
    }
    if (!times.empty()) {
      std::sort(times.begin(), times.end());
      state.counters["median_ms"] = times[times.size() / 2] * 1000;
    }
  }
}
BENCHMARK(BM_PlugToConnected)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
