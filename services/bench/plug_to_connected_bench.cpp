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
#include <fstream>
#include <vector>

#include "devicelink/bench/sim_process.h"
#include "devicelink/device_flow_constants.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/code_page.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "services/tests/support/gui_stand_in.h"
#include "tools/phonesim/usb_sandbox.h"

namespace {

constexpr int kTimeoutMs = 60000;
constexpr char kSerial[] = "BENCHFLOW";

size_t CountOf(GuiStandIn& gui, std::uint32_t code) {
  size_t count = 0;
  for (const auto& message : gui.Messages()) count += message.code == code ? 1 : 0;
  return count;
}

bool WaitForCount(GuiStandIn& gui, std::uint32_t code, size_t count) {
  return gui.WaitFor(
      [&](const std::vector<GuiStandIn::Message>& messages) {
        size_t seen = 0;
        for (const auto& message : messages) seen += message.code == code ? 1 : 0;
        return seen >= count;
      },
      kTimeoutMs);
}

// One plug, waited for until 9217; then the unplug, waited for until the device is gone.
bool Cycle(phonesim::SysfsTree& tree, plat::HWND worker, GuiStandIn& gui, double* seconds) {
  const size_t connected = CountOf(gui, kUiConnected);
  const size_t gone = CountOf(gui, kMsgDeviceGone);
  const std::string phone = tree.Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
  const auto start = std::chrono::steady_clock::now();
  plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
  if (!WaitForCount(gui, kUiConnected, connected + 1)) return false;
  if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tree.Unplug(phone);
  plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
  return WaitForCount(gui, kMsgDeviceGone, gone + 1);
}

void BM_PlugToConnected(benchmark::State& state) {
  namespace fs = std::filesystem;
  BenchPhone sim(kSerial);
  sim.Write("connection", "device\n");
  if (!sim.Start(QUIL_BIN_DIR)) {
    state.SkipWithError("phonesim did not start");
    return;
  }
  const std::string program = std::string(getenv("QUIL_APPDATA")) + "/../program";
  fs::create_directories(program);
  setenv("QUIL_PROGRAM_DIR", program.c_str(), 1);
  fs::copy_file(QUIL_BIN_DIR "/kv.db", program + "/kv.db");
  for (const char* file : {"adb", "DaskConnectAssistant.apk", "appcenter4android_702876.apk"}) {
    fs::create_symlink(std::string(QUIL_BIN_DIR) + "/" + file, program + "/" + file);
  }
  std::ofstream(program + "/endpoints.ini") << "[Endpoints]\n";
  phonesim::UsbSandbox sandbox;
  sandbox.tree().AddRootHub(1, 4);

  GuiStandIn gui;
  const std::wstring command_line = L"\"" + plat::Utf8ToWide(QUIL_BIN_DIR) + L"/QuilmServices\"";
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION process;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &process)) {
    state.SkipWithError("QuilmServices did not start");
    return;
  }
  plat::HWND worker = nullptr;
  for (int i = 0; i < 600 && worker == nullptr; ++i) {
    worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    if (worker == nullptr) plat::Sleep(50);
  }
  // The first plug installs the agent; later plugs find it on the phone.
  if (worker == nullptr || !Cycle(sandbox.tree(), worker, gui, nullptr)) {
    state.SkipWithError("the first plug did not connect");
  } else {
    plat::Sleep(3000);  // the agent set-up of the first plug ends
    std::vector<double> times;
    for (auto _ : state) {
      double seconds = 0;
      if (!Cycle(sandbox.tree(), worker, gui, &seconds)) {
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
  if (worker != nullptr) plat::PostMessage(worker, plat::WM_CLOSE, 0, 0);
  plat::WaitForSingleObject(process.hProcess, 60000);
  plat::CloseHandle(process.hProcess);
  plat::CloseHandle(process.hThread);
}
BENCHMARK(BM_PlugToConnected)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
