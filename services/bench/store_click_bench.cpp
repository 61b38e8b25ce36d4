// A store 安装 click through the real QuilmServices to the app on the simulated phone, with the
// task queue's threads waiting as shipped: click -> download started (0x8414), download done
// (0x8408) -> install started (0x8501), click -> on the phone (the install's answer). Its peer,
// measured in the same run and round: the same download alone (the download code, into a file)
// plus `adb install -r` of that file. Counters: means in milliseconds, and the ratio of the
// click's road to its peer.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "devicelink/download/download_manager.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/base/code_page.h"
#include "services/bench/bench_services.h"
#include "services/tasks/app_task_manager_types.h"
#include "services/tests/support/services_program.h"
#include "tools/storesim/store_sim_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 10;
constexpr int kWaitMs = 60000;
constexpr char kSerial[] = "BENCHCLICK";
constexpr char kPackage[] = "com.quilstore.notes";

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The store page's install request (0x8415) of one task.
std::string StoreInstallRequest(int id, const std::string& url, long long size) {
  CTaggedMsgBuilder request;
  request.Begin(kCmdTaskAdded);
  request.AddText(kTagAppId, std::to_string(id));
  request.AddText(kTagAppName, "Notes");
  request.AddText(kTagSize, std::to_string(size));
  request.AddText(kTagDownloadUrl, url);
  request.AddText(kTagPackageName, kPackage);
  request.AddText(kTagOption, "2");
  return std::string(reinterpret_cast<const char*>(request.Data()), request.Size());
}

// When each code of the task arrived at the GUI (the first of each).
std::map<std::uint32_t, Clock::time_point> EventTimes(GuiStandIn& gui, int id) {
  std::map<std::uint32_t, Clock::time_point> times;
  for (const GuiStandIn::Message& message : gui.Messages()) {
    if (TaggedField(message.payload, kTagAppId) == std::to_string(id)) times.emplace(message.code, message.at);
  }
  return times;
}

void BM_StoreClickToPhone(benchmark::State& state) {
  PhoneSim phone;
  AddBenchPhone(phone, kSerial);
  if (!phone.started()) {
    state.SkipWithError("phonesim did not start");
    return;
  }
  const std::string folder = phone.folder() / "bench";
  const std::string catalogue = PrepareInstallBenchFolders(folder);
  const long long size = static_cast<long long>(fs::file_size(catalogue + "/apk/" + kPackage + ".apk"));
  storesim::StoreSimProcess::Options options;
  options.catalogue = catalogue;
  storesim::StoreSimProcess store(options);
  BenchServices services(kWaitMs);
  if (!store.Running() || !services.Start()) {
    state.SkipWithError("storesim or QuilmServices did not start");
    return;
  }
  if (!PlugBenchPhone(services, kSerial, kWaitMs)) {
    state.SkipWithError("the phone was not reported");
    return;
  }
  GuiStandIn& gui = services.gui();
  const std::string url = store.HttpBase() + "/files/apk/" + kPackage + ".apk";
  const std::string peer_folder = folder + "/peer/";
  fs::create_directories(peer_folder);

  double to_download = 0;
  double to_install = 0;
  double to_phone = 0;
  double peer = 0;
  int id = 0;
  int measured = 0;
  for (auto _ : state) {
    // The first round is not counted: the phone's agent set-up may still use adb.
    for (int round = 0; round <= kRounds; ++round) {
      ++id;
      const std::string link = url + "?n=" + std::to_string(id);
      const Clock::time_point click = Clock::now();
      SendToWorker(services.worker(), kMsgTaskStoreInstall, StoreInstallRequest(id, link, size));
      const bool installed = gui.WaitFor(
          [&](const std::vector<GuiStandIn::Message>&) {
            return EventTimes(gui, id).count(kMsgUiInstallSucceeded) != 0;
          },
          kWaitMs);
      if (!installed) {
        state.SkipWithError("the install was not answered");
        return;
      }
      const auto times = EventTimes(gui, id);

      const Clock::time_point peer_start = Clock::now();
      std::wstring path = plat::Utf8ToWide(peer_folder);
      const plat::HRESULT fetched =
          CDownloadManager::GetInstance()->CreateDownloadControl(&path, nullptr, L"", plat::Utf8ToWide(link), size);
      const std::string command = "adb -s " + std::string(kSerial) + " install -r '" + plat::WideToUtf8(path) +
                                  "' > /dev/null 2>&1";
      if (fetched != plat::S_OK || std::system(command.c_str()) != 0) {
        state.SkipWithError("the peer's download or adb install failed");
        return;
      }
      const Clock::time_point peer_end = Clock::now();
      fs::remove(plat::WideToUtf8(path));
      if (round == 0) continue;
      ++measured;
      to_download += Milliseconds(times.at(kMsgTaskDownloadBegins) - click);
      to_install += Milliseconds(times.at(kMsgTaskInstallBegins) - times.at(kMsgTaskDownloaded));
      to_phone += Milliseconds(times.at(kMsgUiInstallSucceeded) - click);
      peer += Milliseconds(peer_end - peer_start);
    }
  }
  state.counters["click_to_download_ms"] = to_download / measured;
  state.counters["downloaded_to_install_ms"] = to_install / measured;
  state.counters["click_to_phone_ms"] = to_phone / measured;
  state.counters["download_and_adb_install_ms"] = peer / measured;
  state.counters["ratio_to_peer"] = to_phone / peer;
}

BENCHMARK(BM_StoreClickToPhone)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
