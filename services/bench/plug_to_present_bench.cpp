// Time from a device-change notification to the GUI's "device present" (code 0), through the
// real QuilmServices: the 200 ms debounce, the host-controller walk, identification, the
// shared slot and the window channel. One iteration is one plug; the unplug between is not
// timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/code_page.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/window.h"
#include "services/tests/support/gui_stand_in.h"
#include "tools/phonesim/usb_sandbox.h"

namespace {

constexpr int kTimeoutMs = 15000;

void BM_PlugToDevicePresent(benchmark::State& state) {
  namespace fs = std::filesystem;
  TempFolder folder;
  for (const char* sub : {"appdata", "registry", "runtime", "program"}) {
    fs::create_directories(folder / sub);
  }
  setenv("QUIL_APPDATA", (folder / "appdata").c_str(), 1);
  setenv("QUIL_REGISTRY", (folder / "registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
  setenv("QUIL_PROGRAM_DIR", (folder / "program").c_str(), 1);
  fs::copy_file(QUIL_BIN_DIR "/kv.db", folder / "program/kv.db");
  std::ofstream(folder / "program/endpoints.ini") << "[Endpoints]\n";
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

  size_t codes = 0;
  for (auto _ : state) {
    const std::string phone =
        sandbox.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, "BENCH"));
    const auto start = std::chrono::steady_clock::now();
    plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
    if (!gui.WaitForCodes(++codes, kTimeoutMs)) {
      state.SkipWithError("no device-present event");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    sandbox.tree().Unplug(phone);
    plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
    if (!gui.WaitForCodes(++codes, kTimeoutMs)) {
      state.SkipWithError("no device-gone event");
      break;
    }
  }
  plat::PostMessage(worker, plat::WM_CLOSE, 0, 0);
  plat::WaitForSingleObject(process.hProcess, 30000);
  plat::CloseHandle(process.hProcess);
  plat::CloseHandle(process.hThread);
}
BENCHMARK(BM_PlugToDevicePresent)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
