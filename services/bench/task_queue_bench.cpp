// 200 queued store installs through the real QuilmServices: each is downloaded from storesim
// and installed on the simulated phone behind Debian's adb. Reports tasks per second from the
// first request to the last install answer, and the program's peak resident memory (VmHWM).
// The task threads poll as in production unless QUIL_TASK_POLL_MS is set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "devicelink/bench/sim_process.h"
#include "foundation/base/string_utils.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/code_page.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "services/app_task_manager_types.h"
#include "services/tests/support/gui_stand_in.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTasks = 200;
constexpr int kWaitMs = 60000;
constexpr char kSerial[] = "BENCHTASKS";

void Send(plat::HWND worker, plat::DWORD code, const std::string& payload) {
  plat::COPYDATASTRUCT data;
  data.dwData = code;
  data.cbData = static_cast<plat::DWORD>(payload.size());
  data.lpData = payload.empty() ? nullptr : const_cast<char*>(payload.data());
  plat::DWORD_PTR result = 0;
  plat::SendMessageTimeout(worker, plat::WM_COPYDATA, code, reinterpret_cast<plat::LPARAM>(&data),
                           plat::SMTO_NORMAL, 30000, &result);
}

size_t CountOf(GuiStandIn& gui, plat::DWORD code) {
  size_t count = 0;
  for (const GuiStandIn::Message& message : gui.Messages()) count += message.code == code ? 1 : 0;
  return count;
}

long PeakRssKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void BM_QueuedStoreInstalls(benchmark::State& state) {
  BenchPhone phone(kSerial);
  phone.Write("props",
              "ro.build.version.release=13\nro.build.version.sdk=33\nsys.boot_completed=1\n");
  phone.Write("connection", "device");
  if (!phone.Start(QUIL_BIN_DIR)) {
    state.SkipWithError("phonesim did not start");
    return;
  }
  const std::string folder = phone.PhonePath("../../../bench");
  for (const char* sub : {"appdata", "registry", "runtime", "program", "catalogue"}) {
    fs::create_directories(folder + "/" + sub);
  }
  setenv("QUIL_APPDATA", (folder + "/appdata").c_str(), 1);
  setenv("QUIL_REGISTRY", (folder + "/registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
  setenv("QUIL_PROGRAM_DIR", (folder + "/program").c_str(), 1);
  fs::copy_file(QUIL_BIN_DIR "/kv.db", folder + "/program/kv.db");
  std::ofstream(folder + "/program/endpoints.ini")
      << "[Endpoints]\nIdentify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\n";
  const std::string catalogue = folder + "/catalogue";
  fs::copy(storesim::StoreSimProcess::CatalogueFolder(), catalogue, fs::copy_options::recursive);
  const std::string apk = catalogue + "/apk/com.quilstore.notes.apk";
  const long long size = static_cast<long long>(fs::file_size(apk));
  storesim::StoreSimProcess::Options options;
  options.catalogue = catalogue;
  storesim::StoreSimProcess store(options);
  phonesim::UsbSandbox sandbox;
  sandbox.tree().AddRootHub(1, 4);

  GuiStandIn gui;
  const std::wstring command_line = L"\"" + plat::Utf8ToWide(QUIL_BIN_DIR) + L"/QuilmServices\"";
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION process;
  if (!store.Running() ||
      !plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &process)) {
    state.SkipWithError("storesim or QuilmServices did not start");
    return;
  }
  plat::HWND worker = nullptr;
  for (int i = 0; i < 600 && worker == nullptr; ++i) {
    worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    if (worker == nullptr) plat::Sleep(50);
  }
  sandbox.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
  plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
  if (!gui.WaitForCode(kMsgDevicePresent, kWaitMs)) {
    state.SkipWithError("the phone was not reported");
    return;
  }
  Send(worker, kMsgDeviceProps, "");
  gui.WaitForCode(kMsgDeviceProps, kWaitMs);

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int id = 1; id <= kTasks; ++id) {
      CTaggedMsgBuilder request;
      request.Begin(kCmdTaskAdded);
      AddTaskText(request, kTagAppId, std::to_string(id));
      AddTaskText(request, kTagAppName, "Bench " + std::to_string(id));
      AddTaskText(request, kTagSize, std::to_string(size));
      // One URL and one file per task: the same APK under its own name.
      AddTaskText(request, kTagDownloadUrl,
                  store.HttpBase() + "/files/apk/com.quilstore.notes.apk?n=" + std::to_string(id));
      AddTaskText(request, kTagPackageName, "com.bench.app" + std::to_string(id));
      AddTaskText(request, kTagOption, "2");
      Send(worker, kMsgTaskStoreInstall,
           std::string(reinterpret_cast<const char*>(request.Data()), request.Size()));
    }
    const bool done = gui.WaitFor(
        [](const std::vector<GuiStandIn::Message>& messages) {
          size_t installed = 0;
          for (const auto& message : messages) installed += message.code == kMsgUiInstallSucceeded;
          return installed >= kTasks;
        },
        kTasks * 5000);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) state.SkipWithError("not every install was answered");
  }
  state.counters["installs"] = static_cast<double>(CountOf(gui, kMsgUiInstallSucceeded));
  state.counters["tasks_per_s"] = kTasks / seconds;
  state.counters["peak_rss_MiB"] =
      static_cast<double>(PeakRssKiB(static_cast<int>(process.dwProcessId))) / 1024.0;
  plat::PostMessage(worker, plat::WM_CLOSE, 0, 0);
  plat::WaitForSingleObject(process.hProcess, kWaitMs);
  plat::CloseHandle(process.hProcess);
  plat::CloseHandle(process.hThread);
}

BENCHMARK(BM_QueuedStoreInstalls)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
