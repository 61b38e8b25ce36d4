// The download-task window against the real QuilmServices, shown on the test's X server under
// openbox: this process is the GUI (its IPC window on its own thread routes the services' task
// events to the window's worker, as in Quillmate), storesim serves the APKs, a simulated phone
// on a simulated USB port is reached through Debian's adb. Rows are read as the window shows
// them while it paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "devicelink/adb/adb_install_reasons.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/services_program.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/pages/recommend/recommend_app_dlg.h"
#include "shell/shell_defs.h"
#include "shell/tests/support/program_peers.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/layouts/list.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_desktop.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 90000;
constexpr plat::DWORD kProcessTimeoutMs = 60000;
constexpr char kSerial[] = "ROWSIM01";

constexpr char kBig[] = "com.quilstore.big";

size_t CountLines(const std::string& text, const std::string& start) {
  size_t count = 0;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++count;
  return count;
}

class DownloadTasksEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    // The catalogue with an APK of several download blocks, its blocks served slowly.
    const fs::path catalogue = sim_.folder() / "catalogue";
    fs::copy(storesim::StoreSimProcess::CatalogueFolder(), catalogue, fs::copy_options::recursive);
    ASSERT_FALSE(BuildTestApk(sim_.folder(), std::string("catalogue/apk/") + kBig + ".apk", kBig, "1", "1.0", 1500000).empty());
    storesim::StoreSimProcess::Options options;
    options.catalogue = catalogue.string();
    options.modes = {"/files/apk/=slow:300"};
    store_ = std::make_unique<storesim::StoreSimProcess>(options);
    ASSERT_TRUE(store_->Running());
    sim_.AddPhone(kSerial);
    sim_.WritePhoneFile(kSerial, "props",
                        "ro.build.version.release=13\nro.build.version.sdk=33\n"
                        "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nsys.boot_completed=1\n");
    // Every shell command of the phone takes a while: the installing state can be seen.
    sim_.WritePhoneFile(kSerial, "shell_delay_ms", "300");
    PrepareProgramFolder(sim_.folder() / "program", QUIL_TEST_BIN_DIR,
                         "StoreWeb=" + store_->HttpBase() +
                             "\nIdentify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\n");
    sandbox_.tree().AddRootHub(1, 4);
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    // The GUI's mutex: the services program does not start a Quillmate of its own.
    gui_mutex_ = plat::CreateMutex(nullptr, plat::FALSE, kSingleInstanceMutex);
    ASSERT_TRUE(desktop_.Running()) << "openbox did not start";
    window_ = std::make_unique<CAppDownloadManagerUI>(1500);
    ASSERT_TRUE(window_->Create(nullptr, peers_.Frame()));
    // A window the desktop manages, painting its rows as they change.
    window_->CenterAndShow();
    ASSERT_NE(desktop_.WaitForTitle("下载任务"), 0u);
    GetUIIpcNode()->download_thread_id = window_->WorkerThreadId();
    plat::DWORD id = 0;
    ipc_thread_ = plat::CreateThread(&UIIOThreadProc, nullptr, &id);
    ASSERT_TRUE(WaitUntil([] { return GetUIIpcNode()->ipc_window.load() != nullptr; }));
    process_ = StartServicesProgram(QUIL_TEST_BIN_DIR);
    ASSERT_NE(process_, nullptr);
    ASSERT_TRUE(WaitUntil([] {
      const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
      plat::DWORD_PTR result = 0;
      return worker && plat::SendMessageTimeout(worker, plat::WM_NULL, 0, 0, plat::SMTO_NORMAL, 1000, &result);
    }));
  }

  void TearDown() override {
    if (process_) {
      const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
      if (CloseServicesProgram(worker, process_, kProcessTimeoutMs) == plat::STILL_ACTIVE) {
        TerminateServicesProgram(process_, kProcessTimeoutMs);
      }
    }
    if (const plat::HWND ipc = GetUIIpcNode()->ipc_window) plat::PostMessage(ipc, plat::WM_CLOSE, 0, 0);
    if (ipc_thread_) {
      plat::WaitForSingleObject(ipc_thread_, plat::INFINITE);
      plat::CloseHandle(ipc_thread_);
    }
    GetUIIpcNode()->download_thread_id = 0;
    window_->Release();
    ui::testing::PumpMessages();
    if (gui_mutex_) plat::CloseHandle(gui_mutex_);
  }

  template <typename Cond>
  bool WaitUntil(Cond cond) {
    return ui::testing::PumpUntil(cond, kWaitMs);
  }

  size_t CountOf(plat::UINT message) {
    size_t count = 0;
    for (const Received& r : peers_.Got()) count += r.message == message;
    return count;
  }
  void Plug() {
    const size_t before = CountOf(kMsgFrameDevicePresent);
    phone_ = sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
    NotifyDeviceChange();
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kMsgFrameDevicePresent) > before; }));
  }
  void Unplug() {
    const size_t before = CountOf(kMsgFrameDeviceGone);
    sandbox_.tree().Unplug(phone_);
    NotifyDeviceChange();
    ASSERT_TRUE(WaitUntil([&] { return CountOf(kMsgFrameDeviceGone) > before; }));
  }
  void NotifyDeviceChange() {
    const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    ASSERT_TRUE(plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }
  bool Installed(const std::string& package) { return sim_.PhoneFileExists(kSerial, "packages/" + package); }

  // A store install as the store page sends it.
  void StoreInstall(plat::INT64 id, const std::string& package) {
    const std::string apk = (fs::path(sim_.folder() / "catalogue/apk") / (package + ".apk")).string();
    CTaggedMsgBuilder request;
    request.Begin(kCmdTaskAdded);
    for (const auto& [tag, text] : std::vector<std::pair<std::uint32_t, std::string>>{
             {kTagAppId, std::to_string(id)},
             {kTagAppName, package},
             {kTagSize, std::to_string(fs::file_size(apk))},
             {kTagDownloadUrl, store_->HttpBase() + "/files/apk/" + package + ".apk"},
             {kTagStoreIcon, ""},
             {kTagPackageName, package},
             {kTagOption, "2"}}) {
      request.AddText(tag, text);
    }
    CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(request.Size(), kMsgTaskStoreInstall,
                                                                  request.Data());
  }

  // Rows are read under the window's lock: its worker thread removes (and frees) them at any time.
  std::unique_lock<std::recursive_mutex> LockRows() { return std::unique_lock(window_->PaintManager().TreeMutex()); }
  // A part of the task's row: used under LockRows, or while the row cannot leave.
  ui::CControlUI* Part(plat::INT64 id, const wchar_t* name) {
    const auto rows = LockRows();
    auto* row = static_cast<ui::CContainerUI*>(window_->FindRow(std::to_wstring(id)));
    return row ? row->FindSubControl(name) : nullptr;
  }
  bool HasRow(plat::INT64 id) {
    const auto rows = LockRows();
    return window_->FindRow(std::to_wstring(id)) != nullptr;
  }
  std::wstring Status(plat::INT64 id) {
    const auto rows = LockRows();
    ui::CControlUI* status = Part(id, L"lbl_dl_status");
    return status ? status->GetText() : L"";
  }
  int Percent(plat::INT64 id) {
    const auto rows = LockRows();
    auto* bar = static_cast<ui::CProgressUI*>(Part(id, L"prog_dlapp"));
    return bar ? bar->GetValue() : -1;
  }
  bool WaitStatus(plat::INT64 id, const std::wstring& text) {
    return WaitUntil([&] { return Status(id) == text; });
  }
  bool WaitGone(plat::INT64 id) {
    return WaitUntil([&] { return !HasRow(id); });
  }
  // Clicks a button of the row (the only row of the window).
  bool Click(const wchar_t* button) {
    ui::CPaintManagerUI& pm = window_->PaintManager();
    return ui::testing::Click(pm, button);
  }
  bool LastCount(plat::WPARAM count) {
    Received r;
    return peers_.Last(kMsgTaskCount, 0, &r) && r.wparam == count;
  }
  std::string DownloadFolder() { return plat::WideToUtf8(CUtilityFuncs::GetAppDataPath(L"download")); }
  bool HasDownloadOf(const std::string& package) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(DownloadFolder(), error)) {
      if (entry.path().filename().string().find(package) != std::string::npos) return true;
    }
    return false;
  }

  XDesktop desktop_;
  AgentPortChoice ports_{false};
  PhoneSim sim_;
  std::unique_ptr<storesim::StoreSimProcess> store_;
  phonesim::UsbSandbox sandbox_;
  std::string phone_;
  Peers peers_{false};
  plat::HANDLE gui_mutex_ = nullptr;
  std::unique_ptr<CAppDownloadManagerUI> window_;
  plat::HANDLE ipc_thread_ = nullptr;
  plat::HANDLE process_ = nullptr;
};

TEST_F(DownloadTasksEndToEnd, AStoreInstallShowsEachStateAndLeaves_PauseThenContinueInstalls) {
  Plug();
  // Every state in its row, the percent moving while it downloads; then the row leaves.
  StoreInstall(2001, kBig);
  std::vector<std::wstring> states;
  std::vector<int> percents;
  ASSERT_TRUE(WaitUntil([&] {
    const std::wstring status = Status(2001);
    if (!status.empty() && (states.empty() || states.back() != status)) states.push_back(status);
    if (status == L"下载中" && (percents.empty() || percents.back() != Percent(2001))) {
      percents.push_back(Percent(2001));
    }
    return !states.empty() && !HasRow(2001);
  }));
  // The waits before the download and before the install last only until the queue wakes, which
  // a poll may not see: the states seen follow the road in order, the lasting ones all seen.
  const std::vector<std::wstring> road = {L"等待下载", L"下载中", L"等待安装", L"安装中", L"安装成功"};
  std::vector<std::wstring> seen;
  for (const std::wstring& state : states) {
    if (std::find(road.begin(), road.end(), state) != road.end()) seen.push_back(state);
  }
  std::vector<std::wstring> in_order;
  std::copy_if(road.begin(), road.end(), std::back_inserter(in_order),
               [&](const std::wstring& state) { return std::find(seen.begin(), seen.end(), state) != seen.end(); });
  EXPECT_EQ(seen, in_order);
  for (const wchar_t* lasting : {L"下载中", L"安装中", L"安装成功"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), lasting), seen.end()) << plat::WideToUtf8(lasting);
  }
  EXPECT_GE(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), 2);
  EXPECT_TRUE(Installed(kBig));
  EXPECT_TRUE(WaitUntil([&] { return LastCount(0); }));
  fs::remove(sim_.state() + "/phones/" + kSerial + "/packages/" + kBig);

  // Paused while it downloads, then continued to its install.
  StoreInstall(2002, kBig);
  ASSERT_TRUE(WaitUntil([&] { return Status(2002) == L"下载中" && Percent(2002) > 0; }));
  EXPECT_TRUE(WaitUntil([&] { return LastCount(1); }));
  ASSERT_TRUE(Click(L"btn_dl_pause"));
  ASSERT_TRUE(WaitStatus(2002, L"已暂停"));
  ASSERT_TRUE(Click(L"btn_dl_continue"));
  ASSERT_TRUE(WaitGone(2002));
  EXPECT_TRUE(Installed(kBig));
  // The download after the pause asked only for the rest.
  const std::string requests = store_->ReadRecord("requests.log");
  EXPECT_EQ(CountLines(requests, std::string("GET /files/apk/") + kBig + ".apk range=bytes="), 1u) << requests;
}

TEST_F(DownloadTasksEndToEnd, FailedInstallRetries_NoPhoneWaitsForIt_CancelRemovesRowAndFile) {
  Plug();
  sim_.WritePhoneFile(kSerial, "install_failure", "INSTALL_FAILED_INSUFFICIENT_STORAGE");
  StoreInstall(3001, "com.quilstore.notes");
  ASSERT_TRUE(WaitStatus(3001, L"安装失败"));
  // The tooltip tells the phone's reason, in the person's words.
  EXPECT_EQ(Part(3001, L"download_erro_ico")->GetToolTip(), kReasonInsufficientStorage);
  fs::remove(sim_.state() + "/phones/" + kSerial + "/install_failure");
  ASSERT_TRUE(Click(L"btn_dl_retry"));
  ASSERT_TRUE(WaitGone(3001));
  EXPECT_TRUE(Installed("com.quilstore.notes"));

  // Without the phone the downloaded app waits for it, and installs once it is back.
  Unplug();
  StoreInstall(3002, "com.quilstore.chess");
  ASSERT_TRUE(WaitStatus(3002, L"手机未连接"));
  EXPECT_FALSE(Installed("com.quilstore.chess"));
  Plug();
  // Back with the phone, it installs without a click and its row leaves.
  ASSERT_TRUE(WaitUntil([&] { return Status(3002) == L"安装中" || Installed("com.quilstore.chess"); }));
  ASSERT_TRUE(WaitGone(3002)) << plat::WideToUtf8(Status(3002));
  EXPECT_TRUE(Installed("com.quilstore.chess"));

  // Cancelled while it downloads: the row and the partial file go.
  StoreInstall(3003, kBig);
  ASSERT_TRUE(WaitUntil([&] { return Status(3003) == L"下载中" && Percent(3003) > 0; }));
  Part(3003, L"btn_dl_cancel")->SetVisible(true);
  ASSERT_TRUE(Click(L"btn_dl_cancel"));
  ASSERT_TRUE(WaitGone(3003));
  EXPECT_TRUE(WaitUntil([&] { return LastCount(0); }));
  EXPECT_TRUE(WaitUntil([&] { return !HasDownloadOf(kBig); }));
  EXPECT_FALSE(Installed(kBig));
}

TEST_F(DownloadTasksEndToEnd, RecommendedAppsInstallWhatThePhoneLacks) {
  Plug();
  sim_.SetPackage(kSerial, "com.quilstore.notes", "3", "1.2");
  auto* dialog = new CRecommendAppDlg;
  const plat::HWND hwnd = dialog->CreateRecommendDialog(
      nullptr, plat::Utf8ToWide(kSerial), {L"com.quilstore.notes", L"com.quilstore.weather", L"com.quilstore.chess"},
      nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return plat::IsWindowVisible(hwnd); }));
  EXPECT_NE(dialog->SummaryText().find(L"已选择{/c}{c #e94d27}2{/c}"), std::wstring::npos);
  ASSERT_TRUE(ui::testing::Click(dialog->PaintManager(), L"reco_dlg_btn_install"));
  ASSERT_TRUE(WaitUntil([&] { return !plat::IsWindow(hwnd); }));
  ASSERT_TRUE(WaitUntil([&] { return window_->List()->GetCount() == 3 || LastCount(2); }));
  ASSERT_TRUE(WaitUntil([&] { return Installed("com.quilstore.weather") && Installed("com.quilstore.chess"); }));
  EXPECT_TRUE(WaitUntil([&] { return window_->List()->GetCount() == 1; }));
}

}  // namespace
