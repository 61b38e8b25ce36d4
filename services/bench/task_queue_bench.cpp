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

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/string_utils.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tasks/app_task_manager_types.h"
#include "services/bench/bench_services.h"
#include "services/tests/support/services_program.h"
#include "tools/storesim/store_sim_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTasks = 200;
constexpr int kWaitMs = 60000;
constexpr char kSerial[] = "BENCHTASKS";

// Scans the process's status text for the line starting "VmHWM:" and parses from offset 6, the
// length of that label. atol skips the padding and stops at the unit, so "VmHWM:   20480 kB" gives
// 20480. Returns -1 when the file cannot be read or has no such line.
long PeakRssKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void BM_QueuedStoreInstalls(benchmark::State& state) {
  // Locals are destroyed in reverse order: the services first, then the store, then the simulated
  // phone, whose folder holds the catalogue being served.
  PhoneSim phone;
  AddBenchPhone(phone, kSerial);
  if (!phone.started()) {
    state.SkipWithError("phonesim did not start");
    return;
  }
  const std::string catalogue = PrepareInstallBenchFolders(phone.folder() / "bench");
  const std::string apk = catalogue + "/apk/com.quilstore.notes.apk";
  // Every request declares this one size, which holds because all the links lead to the same APK.
  const long long size = static_cast<long long>(fs::file_size(apk));
  storesim::StoreSimProcess::Options options;
  options.catalogue = catalogue;
  storesim::StoreSimProcess store(options);
  BenchServices services(kWaitMs);
  if (!store.Running() || !services.Start()) {
    state.SkipWithError("storesim or QuilmServices did not start");
    return;
  }
  GuiStandIn& gui = services.gui();
  const plat::HWND worker = services.worker();
  if (!PlugBenchPhone(services, kSerial, kWaitMs)) {
    state.SkipWithError("the phone was not reported");
    return;
  }

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int id = 1; id <= kTasks; ++id) {
      CTaggedMsgBuilder request;
      request.Begin(kCmdTaskAdded);
      request.AddText(kTagAppId, std::to_string(id));
      request.AddText(kTagAppName, "Bench " + std::to_string(id));
      request.AddText(kTagSize, std::to_string(size));
      // One URL and one file per task: the same APK under its own name.
      request.AddText(kTagDownloadUrl, store.HttpBase() + "/files/apk/com.quilstore.notes.apk?n=" + std::to_string(id));
      // The package name differs per task as well, although the APK behind each link is the same.
      request.AddText(kTagPackageName, "com.bench.app" + std::to_string(id));
      request.AddText(kTagOption, "2");
      SendToWorker(worker, kMsgTaskStoreInstall,
           std::string(reinterpret_cast<const char*>(request.Data()), request.Size()));
    }
    // Answers are counted by code alone, not matched to task ids. The limit covers the whole
    // queue, not one install: 200 * 5000 = 1,000,000 ms, nearly 17 minutes.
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
  state.counters["installs"] = static_cast<double>(gui.CountOf(kMsgUiInstallSucceeded));
  state.counters["tasks_per_s"] = kTasks / seconds;
  // Read while the services object is still in scope, since the /proc entry disappears with the
  // process. 20480 KiB is reported as 20 MiB.
  state.counters["peak_rss_MiB"] =
      static_cast<double>(PeakRssKiB(static_cast<int>(services.pid()))) / 1024.0;
}

// A single iteration, because the ids restart at 1 on each pass and the wait counts install
// answers without telling passes apart.
BENCHMARK(BM_QueuedStoreInstalls)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
