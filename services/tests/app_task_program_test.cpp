// The task queue of the real QuilmServices, driven through its worker window as the GUI
// drives it, with storesim serving the downloads and the stored tasks read back with the
// sqlcipher tool. This process stands in for the GUI.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "devicelink/download/download_control.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/string_utils.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/tests/support/sqlcipher_tool.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/icon_cache.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tasks/app_task_manager_types.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_program.h"
#include "tools/phonesim/usb_sandbox.h"
#include "tools/storesim/store_sim_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;
// Sanitizer builds take seconds to start and to end, more on a loaded machine.
constexpr plat::DWORD kProcessTimeoutMs = 60000;

class TaskProgram : public testing::Test {
 protected:
  void SetUp() override {
    folder_.Repoint();  // the phone simulator of TaskProgramWithPhone points them at its own
    folder_.Set("QUIL_TASK_POLL_MS", "50");
    PrepareProgramFolder(folder_.UseProgramFolder(), QUIL_TEST_BIN_DIR,
                         "Identify=http://127.0.0.1:9\nStatistics=http://127.0.0.1:9\n");
    ASSERT_TRUE(store_.Running());
    gui_ = std::make_unique<GuiStandIn>();
  }

  void TearDown() override {
    if (process_ != nullptr) TerminateServicesProgram(process_, kProcessTimeoutMs);
    gui_.reset();
  }

  // Starts the program and waits for its worker window.
  void Start() {
    plat::DWORD pid = 0;
    process_ = StartServicesProgram(QUIL_TEST_BIN_DIR, &pid);
    ASSERT_NE(process_, nullptr);
    pid_ = static_cast<pid_t>(pid);
    // A window left by a killed program is found but does not answer.
    ASSERT_TRUE(WaitUntil([] {
      const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
      plat::DWORD_PTR result = 0;
      return worker != nullptr && plat::SendMessageTimeout(worker, plat::WM_NULL, 0, 0,
                                                           plat::SMTO_NORMAL, 1000, &result) != 0;
    }));
  }

  // SIGKILL, then reaped.
  void Kill() {
    ::kill(pid_, SIGKILL);
    ASSERT_EQ(plat::WaitForSingleObject(process_, kProcessTimeoutMs), plat::WAIT_OBJECT_0);
    plat::CloseHandle(process_);
    process_ = nullptr;
  }

  plat::DWORD Stop() {
    const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    EXPECT_NE(worker, nullptr);
    const plat::DWORD code = CloseServicesProgram(worker, process_, kProcessTimeoutMs);
    process_ = nullptr;
    EXPECT_NE(code, plat::STILL_ACTIVE);
    return code;
  }

  // WM_COPYDATA to the worker window, as the GUI sends it.
  void Send(plat::DWORD code, const std::string& payload = {}) {
    const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(SendToWorker(worker, code, payload));
  }

  // The same, with the window's answer (0 when it was not delivered).
  plat::DWORD_PTR SendForAnswer(plat::DWORD code, const std::string& payload) {
    plat::DWORD_PTR answer = 0;
    const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    if (worker == nullptr || !SendToWorker(worker, code, payload, &answer)) return 0;
    return answer;
  }

  std::string Url(const std::string& path) { return store_.HttpBase() + path; }
  // Whether storesim was asked for the path.
  bool Requested(const std::string& path) { return store_.ReadRecord("requests.log").find(path) != std::string::npos; }

  // A store install (0x8415) of a catalogue APK as the store page sends it.
  void StoreInstall(plat::INT64 id, const std::string& package) {
    ASSERT_EQ(StoreInstallAnswer(std::to_string(id), package), static_cast<plat::DWORD_PTR>(kTaskCommandTaken));
  }

  // The same with the id as text, a link and an icon of the caller's; the worker's answer.
  plat::DWORD_PTR StoreInstallAnswer(const std::string& id, const std::string& package, std::string link = "",
                                     std::string icon = "") {
    const std::string apk =
        storesim::StoreSimProcess::CatalogueFolder() + "/apk/" + package + ".apk";
    if (link.empty()) link = Url("/files/apk/" + package + ".apk");
    if (icon.empty()) icon = Url("/files/icons/notes.png");
    CTaggedMsgBuilder request;
    request.Begin(kCmdTaskAdded);
    for (const auto& [tag, text] : std::vector<std::pair<std::uint32_t, std::string>>{
             {kTagAppId, id},
             {kTagAppName, package},
             {kTagSize, fs::exists(apk) ? std::to_string(fs::file_size(apk)) : "0"},
             {kTagDownloadUrl, link},
             {kTagStoreIcon, icon},
             {kTagPackageName, package},
             {kTagOption, "2"}}) {
      request.AddText(tag, text);
    }
    return SendForAnswer(kMsgTaskStoreInstall,
                         std::string(reinterpret_cast<const char*>(request.Data()), request.Size()));
  }

  void IdCommand(plat::DWORD code, plat::INT64 id, const std::string& package = "") {
    CTaggedMsgBuilder request;
    request.Begin(0);
    request.AddText(kTagAppId, std::to_string(id));
    request.AddText(kTagPackageName, package);
    Send(code, std::string(reinterpret_cast<const char*>(request.Data()), request.Size()));
  }

  std::string JsonInstall(int app_id, const std::string& package, const std::string& url) {
    return R"({"id": )" + std::to_string(app_id) + R"(, "size": 0, "name": "App)" +
           std::to_string(app_id) + R"(", "url": ")" + url + R"(", "icon": "", "packageName": ")" +
           package + R"(", "minSdk": 8, "pubkey": ""})";
  }

  static plat::INT64 JsonTaskId(int app_id, const std::string& package) {
    return static_cast<plat::INT64>(CUtilityFuncs::MakeAppTaskId(
        app_id, L"App" + std::to_wstring(app_id), plat::Utf8ToWide(package), 0));
  }

  // The GUI events of a task id (tag 250), in order.
  std::vector<plat::DWORD> EventsOf(plat::INT64 id) {
    return gui_->CodesWithField(kTagAppId, std::to_string(id));
  }

  // The announcement (0x8509) of a task.
  GuiStandIn::Message AddedEvent(plat::INT64 id) {
    for (const GuiStandIn::Message& message : gui_->Messages()) {
      if (message.code == kMsgTaskAdded && TaggedField(message.payload, kTagAppId) == std::to_string(id)) {
        return message;
      }
    }
    return {};
  }

  bool HasEvent(plat::INT64 id, plat::DWORD code) {
    const auto events = EventsOf(id);
    return std::find(events.begin(), events.end(), code) != events.end();
  }

  // Rows of the task history as "AppID|Status|TotalSize|SavePath" lines.
  std::string StoredTasks() {
    return RunSqlcipher(folder_ / "appdata/kv.db",
                        std::string(kSqlcipherKeyPragma) +
                            " SELECT AppID, Status, TotalSize, SavePath FROM AppDownloadHistory"
                            " ORDER BY AppID;");
  }

  ScopedUserFolders folder_;
  storesim::StoreSimProcess store_;
  std::unique_ptr<GuiStandIn> gui_;
  plat::HANDLE process_ = nullptr;
  pid_t pid_ = 0;
};

TEST_F(TaskProgram, StoreInstallDownloadsAndStoresTheTaskForItsInstall) {
  Start();
  const std::string apk =
      storesim::StoreSimProcess::CatalogueFolder() + "/apk/com.quilstore.notes.apk";
  const auto size = static_cast<long long>(fs::file_size(apk));
  // Present as the USB scan reports it, but no phone behind it: the install waits.
  Send(kMsgDevicePresent);
  StoreInstall(1001, "com.quilstore.notes");

  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1001, kMsgTaskDownloaded); }));
  const auto events = EventsOf(1001);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], kMsgTaskAdded);
  EXPECT_EQ(events[1], kMsgTaskDownloadBegins);
  EXPECT_EQ(events[2], kMsgDownloadProgress);
  const GuiStandIn::Message added = gui_->Messages()[0];
  EXPECT_EQ(TaggedField(added.payload, kTagTaskState), "3");
  EXPECT_EQ(TaggedField(added.payload, kTagAppName), "com.quilstore.notes");

  const std::string saved =
      plat::WideToUtf8(CUtilityFuncs::GetAppDataPath(L"download")) + "/com.quilstore.notes.apk";
  // Handed to the ADB manager, the install is stored as in flight.
  ASSERT_TRUE(WaitUntil([&] {
    return StoredTasks() == "1001|8|" + std::to_string(size) + "|" + saved + "\n";
  })) << StoredTasks();
  EXPECT_EQ(static_cast<long long>(fs::file_size(saved)), size);
  EXPECT_EQ(Stop(), 0u);
  // Kept for the next start.
  EXPECT_EQ(StoredTasks(), "1001|8|" + std::to_string(size) + "|" + saved + "\n");
}

TEST_F(TaskProgram, InstallsWithIdsAbove2To63AreEachTheirOwnTask) {
  Start();
  // Ids as the store's bridge makes them: any 64 bits, as signed or unsigned text.
  const struct {
    std::string sent;
    plat::INT64 id;
    std::string package;
  } installs[] = {{"9223372036854775807", INT64_MAX, "com.quilstore.notes"},
                  {"9223372036854775808", INT64_MIN, "com.quilstore.weather"},
                  {"18446744073709551615", -1, "com.quilstore.chess"}};
  for (const auto& install : installs) {
    EXPECT_EQ(StoreInstallAnswer(install.sent, install.package), static_cast<plat::DWORD_PTR>(kTaskCommandTaken));
  }
  for (const auto& install : installs) {
    EXPECT_TRUE(WaitUntil([&] { return HasEvent(install.id, kMsgTaskNoDevice); })) << install.sent;
    EXPECT_TRUE(fs::exists(plat::WideToUtf8(CUtilityFuncs::GetAppDataPath(L"download")) + "/" +
                           install.package + ".apk"))
        << install.sent;
  }
  // Stored under their own 64 bits (kv.db orders them as signed numbers).
  const std::string stored = StoredTasks();
  EXPECT_EQ(stored.find("-9223372036854775808|7|"), 0u) << stored;
  EXPECT_NE(stored.find("\n-1|7|"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\n9223372036854775807|7|"), std::string::npos) << stored;
  // A cancel names the task in either text.
  CTaggedMsgBuilder cancel;
  cancel.Begin(kCmdTaskCancelled);
  cancel.AddText(kTagAppId, "18446744073709551615");
  Send(kMsgTaskCancel, std::string(reinterpret_cast<const char*>(cancel.Data()), cancel.Size()));
  EXPECT_EQ(StoredTasks().find("-1|"), std::string::npos) << StoredTasks();
  EXPECT_NE(StoredTasks().find("9223372036854775807|7|"), std::string::npos) << StoredTasks();
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(TaskProgram, APersonsFileInTheDownloadFolderOutlivesAnInstallAndItsCancel) {
  const std::string folder = plat::WideToUtf8(CUtilityFuncs::GetAppDataPath(L"download")) + "/";
  std::ofstream(folder + "com.quilstore.notes.apk") << "the person's own file";
  std::ofstream(folder + "com.quilstore.notes (1).apk") << "another of theirs";
  Start();
  StoreInstall(1001, "com.quilstore.notes");
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1001, kMsgTaskNoDevice); }));
  const std::string apk =
      storesim::StoreSimProcess::CatalogueFolder() + "/apk/com.quilstore.notes.apk";
  const std::string own = folder + "com.quilstore.notes (2).apk";
  EXPECT_EQ(StoredTasks(), "1001|7|" + std::to_string(fs::file_size(apk)) + "|" + own + "\n");
  EXPECT_EQ(ReadFileText(own), ReadFileText(apk));
  EXPECT_EQ(ReadFileText(folder + "com.quilstore.notes.apk"), "the person's own file");
  EXPECT_EQ(ReadFileText(folder + "com.quilstore.notes (1).apk"), "another of theirs");

  // Its cancel takes only the file the task made.
  IdCommand(kMsgTaskCancel, 1001);
  EXPECT_EQ(StoredTasks(), "");
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(ReadFileText(folder + "com.quilstore.notes.apk"), "the person's own file");
  EXPECT_EQ(ReadFileText(folder + "com.quilstore.notes (1).apk"), "another of theirs");
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(TaskProgram, ASlowIconNeitherHoldsTheTaskBackNorStallsTheWorkerWindow) {
  Start();
  // The icon's server sends half of it and then waits.
  const std::string icon = Url("/gen/4000/held-icon.png?sim=hold&key=icon");
  EXPECT_EQ(StoreInstallAnswer("1001", "com.quilstore.notes", "", icon),
            static_cast<plat::DWORD_PTR>(kTaskCommandTaken));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1001, kMsgTaskNoDevice); }));
  // The row names the icon's file in the cache; it is there once the icon came.
  const std::string cached = plat::WideToUtf8(IconCachePath(plat::Utf8ToWide(icon)));
  EXPECT_EQ(TaggedField(AddedEvent(1001).payload, kTagIcon), cached);
  EXPECT_FALSE(fs::exists(cached));
  // Other requests are served meanwhile, a second task with the same icon too.
  StoreInstall(1002, "com.quilstore.weather");
  EXPECT_EQ(StoreInstallAnswer("1003", "com.quilstore.chess", "", icon),
            static_cast<plat::DWORD_PTR>(kTaskCommandTaken));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1003, kMsgTaskNoDevice); }));
  ASSERT_TRUE(store_.Release("icon"));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(cached) && fs::file_size(cached) == 4000; }));
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(TaskProgram, OnlyWebDownloadsAreQueuedAndTheQueueIsBounded) {
  Start();
  std::ofstream(folder_ / "secret.png") << "private";
  for (const std::string link : {"file:///etc/hostname", "ftp://127.0.0.1/x.apk", "/etc/hostname"}) {
    EXPECT_EQ(StoreInstallAnswer("2001", "com.quilstore.notes", link),
              static_cast<plat::DWORD_PTR>(kTaskCommandRefused))
        << link;
  }
  EXPECT_FALSE(HasEvent(2001, kMsgTaskAdded));
  EXPECT_EQ(StoredTasks(), "");
  // An icon that is a file of this computer is never shown.
  StoreInstall(2002, "com.quilstore.notes");
  EXPECT_EQ(StoreInstallAnswer("2003", "com.quilstore.weather", "", folder_ / "secret.png"),
            static_cast<plat::DWORD_PTR>(kTaskCommandTaken));
  EXPECT_EQ(TaggedField(AddedEvent(2003).payload, kTagIcon), "res='167' restype='PNG'");

  // Both wait for a phone, and count as queued.
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(2002, kMsgTaskNoDevice) && HasEvent(2003, kMsgTaskNoDevice); }));

  // Downloads that the server holds keep their tasks in the queue until it is full.
  const auto held = [&](plat::INT64 id) { return Url("/gen/1000000/held" + std::to_string(id) + ".apk?sim=hold&key=q"); };
  for (plat::INT64 id = 3000; id < 3000 + static_cast<plat::INT64>(kMaxQueuedTasks) - 2; ++id) {
    ASSERT_EQ(StoreInstallAnswer(std::to_string(id), "com.quilstore.s" + std::to_string(id), held(id)),
              static_cast<plat::DWORD_PTR>(kTaskCommandTaken))
        << id;
  }
  EXPECT_EQ(StoreInstallAnswer("4000", "com.quilstore.more", held(4000)),
            static_cast<plat::DWORD_PTR>(kTaskCommandRefused));
  EXPECT_FALSE(HasEvent(4000, kMsgTaskAdded));
  // A place comes free with a cancel.
  IdCommand(kMsgTaskCancel, 3000);
  EXPECT_EQ(StoreInstallAnswer("4000", "com.quilstore.more", held(4000)),
            static_cast<plat::DWORD_PTR>(kTaskCommandTaken));
  EXPECT_TRUE(HasEvent(4000, kMsgTaskAdded));
  store_.Release("q");
  EXPECT_EQ(Stop(), 0u);
}

// The same with a simulated phone plugged into a simulated USB port and served through
// Debian's adb, so installs reach the phone.
class TaskProgramWithPhone : public TaskProgram {
 protected:
  static constexpr char kSerial[] = "TASKSIM1";

  void SetUp() override {
    ASSERT_TRUE(sim_.started());
    sim_.AddPhone(kSerial);
    sim_.WritePhoneFile(kSerial, "props",
                        "ro.build.version.release=13\nro.build.version.sdk=33\n"
                        "ro.product.model=Pixel 7\nro.product.manufacturer=Google\n"
                        "sys.boot_completed=1\n");
    TaskProgram::SetUp();
    sandbox_.tree().AddRootHub(1, 4);
  }

  // Plugs the phone and waits until the program reports it; then reads its properties as
  // the GUI does first.
  void Plug() {
    const size_t before = gui_->CountOf(kMsgDevicePresent);
    phone_ = sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
    NotifyDeviceChange();
    ASSERT_TRUE(WaitUntil([&] { return gui_->CountOf(kMsgDevicePresent) > before; }));
    Send(kMsgDeviceProps);
    ASSERT_TRUE(gui_->WaitForCode(kMsgDeviceProps, kWaitMs));
  }

  void Unplug() {
    const size_t before = gui_->CountOf(kMsgDeviceGone);
    sandbox_.tree().Unplug(phone_);
    NotifyDeviceChange();
    ASSERT_TRUE(WaitUntil([&] { return gui_->CountOf(kMsgDeviceGone) > before; }));
  }

  void NotifyDeviceChange() {
    const plat::HWND worker = plat::FindWindow(kWorkerWndClass, kWorkerWndTitle);
    ASSERT_TRUE(plat::PostMessage(worker, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }

  bool Installed(const std::string& package) {
    return sim_.PhoneFileExists(kSerial, "packages/" + package);
  }

  AgentPortChoice ports_{false};
  PhoneSim sim_;
  phonesim::UsbSandbox sandbox_;
  std::string phone_;
};

TEST_F(TaskProgramWithPhone, StoreAndJsonInstallsRetryUninstallAndInstallFromThePC) {
  Start();
  Plug();
  StoreInstall(1001, "com.quilstore.notes");
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1001, kMsgUiInstallSucceeded); }));
  const auto events = EventsOf(1001);
  const std::vector<plat::DWORD> road = {kMsgTaskAdded,         kMsgTaskDownloadBegins,
                                         kMsgDownloadProgress,  kMsgTaskDownloaded,
                                         kMsgTaskInstallBegins, kMsgUiInstallSucceeded};
  std::vector<plat::DWORD> seen;
  for (plat::DWORD code : events) {
    if (std::find(road.begin(), road.end(), code) != road.end() &&
        (seen.empty() || seen.back() != code)) {
      seen.push_back(code);
    }
  }
  EXPECT_EQ(seen, road);
  EXPECT_TRUE(Installed("com.quilstore.notes"));
  EXPECT_NE(sim_.ReadPhoneFile(kSerial, "packages/com.quilstore.notes").find("versionName="),
            std::string::npos);
  EXPECT_NE(sim_.Log().find("install"), std::string::npos);
  // Installed: the task is done and its row gone.
  ASSERT_TRUE(WaitUntil([&] { return StoredTasks().empty(); })) << StoredTasks();

  // An update download of the installed app is installed as an update.
  CTaggedMsgBuilder update;
  update.Begin(213);
  for (const auto& [tag, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {kTagAppId, "1005"},
           {kTagAppName, "Notes"},
           {kTagPackageName, "com.quilstore.notes"},
           {kTagDownloadUrl, Url("/files/apk/com.quilstore.notes.apk")},
           {kTagVersionName, "1.0"}}) {
    update.AddText(tag, text);
  }
  Send(kMsgTaskUpdateDownload,
       std::string(reinterpret_cast<const char*>(update.Data()), update.Size()));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1005, kMsgUpdateSucceeded); }));
  EXPECT_FALSE(HasEvent(1005, kMsgUiInstallSucceeded));
  ASSERT_TRUE(WaitUntil([&] { return StoredTasks().empty(); })) << StoredTasks();

  // Three JSON installs; the server fails one.
  store_.SetMode("/files/apk/com.quilstore.chess", "fail");
  const std::vector<std::pair<int, std::string>> apps = {{1002, "com.quilstore.weather"},
                                                         {1003, "com.quilstore.chess"},
                                                         {1004, "com.quilstore.notes"}};
  for (const auto& [app_id, package] : apps) {
    Send(kMsgTaskJsonInstall, JsonInstall(app_id, package, Url("/files/apk/" + package + ".apk")));
  }
  const plat::INT64 chess = JsonTaskId(1003, "com.quilstore.chess");
  for (const auto& [app_id, package] : apps) {
    const plat::INT64 id = JsonTaskId(app_id, package);
    const plat::DWORD outcome = id == chess ? kMsgTaskDownloadError : kMsgUiInstallSucceeded;
    EXPECT_TRUE(WaitUntil([&] { return HasEvent(id, outcome); })) << package;
  }
  EXPECT_TRUE(Installed("com.quilstore.weather"));
  EXPECT_FALSE(Installed("com.quilstore.chess"));
  store_.SetMode("/files/apk/com.quilstore.chess", "normal");
  IdCommand(kMsgTaskRedownload, chess);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(chess, kMsgUiInstallSucceeded); }));
  EXPECT_TRUE(Installed("com.quilstore.chess"));

  // Uninstall, and an install of an APK file on the PC.
  IdCommand(kMsgTaskUninstall, 1001, "com.quilstore.notes");
  ASSERT_TRUE(WaitUntil([&] { return !Installed("com.quilstore.notes"); }));
  const std::string apk = BuildTestApk(folder_, "Local.apk", "com.example.local", "3", "3.0");
  ASSERT_FALSE(apk.empty());
  CTaggedMsgBuilder request;
  request.Begin(kCmdTaskInstall);
  request.AddText(kTagApkPath, apk);
  Send(kMsgTaskInstallFromPath,
       std::string(reinterpret_cast<const char*>(request.Data()), request.Size()));
  const auto local = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(apk)));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(local, kMsgUiInstallSucceeded); }));
  EXPECT_NE(sim_.ReadPhoneFile(kSerial, "packages/com.example.local").find("versionName=3.0"),
            std::string::npos);
  ASSERT_TRUE(WaitUntil([&] { return StoredTasks().empty(); })) << StoredTasks();
  EXPECT_EQ(Stop(), 0u);
}

// The connected event tells the GUI how many tasks an earlier run left unfinished (its history
// prompt asks only then): never the tasks this run queued or took up.
TEST_F(TaskProgramWithPhone, TheHistoryPromptIsDueOnlyForUnfinishedTasksOfAnEarlierRun) {
  const std::string apk = "/files/apk/com.quilstore.notes.apk";
  // The count the next connection carries.
  const auto connect = [&] {
    const size_t before = gui_->CountOf(kMsgConnected);
    Plug();
    if (!gui_->WaitForCount(kMsgConnected, before + 1, kWaitMs)) return std::string("no connection");
    std::string count;
    for (const GuiStandIn::Message& message : gui_->Messages()) {
      if (message.code == kMsgConnected) count = TaggedField(message.payload, kTagUnfinishedTasks);
    }
    Unplug();
    return count;
  };
  const struct {
    const char* what;
    std::function<void()> before;
    const char* unfinished;
  } steps[] = {
      {"nothing stored", [&] { Start(); }, "0"},
      {"a store install of this run, its download held",
       [&] {
         ASSERT_TRUE(store_.SetMode(apk, "hold"));
         StoreInstall(1001, "com.quilstore.notes");
         ASSERT_TRUE(WaitUntil([&] { return Requested(apk); }));
       },
       "0"},
      {"the same task after a restart", [&] { EXPECT_EQ(Stop(), 0u); Start(); }, "1"},
      {"taken up (继续) and installed",
       [&] {
         ASSERT_TRUE(store_.SetMode(apk, "normal"));
         Plug();
         Send(kMsgTaskResumeHistory);
         ASSERT_TRUE(WaitUntil([&] { return HasEvent(1001, kMsgUiInstallSucceeded); }));
         Unplug();
       },
       "0"},
      {"every earlier task finished", [&] { EXPECT_EQ(Stop(), 0u); Start(); }, "0"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    if (HasFatalFailure()) return;
    EXPECT_EQ(connect(), step.unfinished);
  }
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(TaskProgramWithPhone, InstallsQueuedWhileThePhoneIsAwayRunWhenItComesBack) {
  Start();
  Plug();
  Unplug();
  std::vector<plat::INT64> ids;
  for (const char* package : {"com.example.first", "com.example.second"}) {
    const std::string apk =
        BuildTestApk(folder_, std::string(package) + ".apk", package, "1", "1.0");
    ASSERT_FALSE(apk.empty());
    CTaggedMsgBuilder request;
    request.Begin(kCmdTaskInstall);
    request.AddText(kTagApkPath, apk);
    Send(kMsgTaskInstallFromPath,
         std::string(reinterpret_cast<const char*>(request.Data()), request.Size()));
    ids.push_back(static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(apk))));
  }
  // Stored and shown as waiting for the phone ("23").
  EXPECT_EQ(TaggedField(gui_->Messages().back().payload, kTagTaskState), "23");
  plat::Sleep(500);
  EXPECT_FALSE(HasEvent(ids[0], kMsgTaskInstallBegins));

  Plug();
  Send(kMsgTaskResumeHistory);
  for (plat::INT64 id : ids) {
    EXPECT_TRUE(WaitUntil([&] { return HasEvent(id, kMsgUiInstallSucceeded); })) << id;
  }
  EXPECT_TRUE(Installed("com.example.first"));
  EXPECT_TRUE(Installed("com.example.second"));
  EXPECT_EQ(Stop(), 0u);
}

// Killed once the phone installed the app and before its answer was recorded: the next start
// asks the phone, finds the app at the APK's version and records the install done, without a
// second install.
TEST_F(TaskProgramWithPhone, AnInstallThatReachedThePhoneBeforeAKillIsNotMadeAgain) {
  Start();
  Plug();
  sim_.WritePhoneFile(kSerial, "install_answer_hold", "");
  StoreInstall(1001, "com.quilstore.notes");
  ASSERT_TRUE(WaitUntil([&] { return Installed("com.quilstore.notes"); }));
  Kill();
  // The killed program's adb gets its answer now; nobody records it.
  fs::remove(sim_.state() + "/phones/" + kSerial + "/install_answer_hold");
  const size_t present = gui_->CountOf(kMsgDevicePresent);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return gui_->CountOf(kMsgDevicePresent) > present; }));
  Send(kMsgDeviceProps);
  Send(kMsgTaskResumeHistory);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1001, kMsgUiInstallSucceeded); }));
  EXPECT_TRUE(WaitUntil([&] { return StoredTasks().empty(); })) << StoredTasks();
  const std::string log = sim_.Log();
  size_t installs = 0;
  for (size_t at = log.find("pm 'install'"); at != std::string::npos; at = log.find("pm 'install'", at + 1)) ++installs;
  EXPECT_EQ(installs, 1u) << log;
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(TaskProgramWithPhone, KilledAtRandomMomentsEveryTaskEndsInstalled) {
  // Five real APKs, served slowly enough that kills land in downloads and installs.
  const std::string catalogue = folder_ / "catalogue";
  fs::copy(storesim::StoreSimProcess::CatalogueFolder(), catalogue, fs::copy_options::recursive);
  const std::vector<std::string> packages = {"com.example.one", "com.example.two",
                                             "com.example.three", "com.example.four",
                                             "com.example.five"};
  for (size_t i = 0; i < packages.size(); ++i) {
    const std::string apk = BuildTestApk(folder_, packages[i] + ".apk", packages[i], "1", "1.0",
                                         300000 + static_cast<int>(i) * 150000);
    ASSERT_FALSE(apk.empty());
    fs::copy_file(apk, catalogue + "/apk/" + packages[i] + ".apk");
  }
  storesim::StoreSimProcess::Options options;
  options.catalogue = catalogue;
  storesim::StoreSimProcess slow_store(options);
  ASSERT_TRUE(slow_store.Running());

  Start();
  Plug();
  std::vector<plat::INT64> ids;
  for (size_t i = 0; i < packages.size(); ++i) {
    const int app_id = 3001 + static_cast<int>(i);
    Send(kMsgTaskJsonInstall, JsonInstall(app_id, packages[i],
                                          slow_store.HttpBase() + "/files/apk/" + packages[i] +
                                              ".apk?sim=slow&delay=250"));
    ids.push_back(JsonTaskId(app_id, packages[i]));
    ASSERT_TRUE(HasEvent(ids.back(), kMsgTaskAdded)) << packages[i];
  }

  // What is asserted holds for every seed; a new one each run (QUIL_TEST_SEED repeats one).
  const char* seed_text = std::getenv("QUIL_TEST_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                             : std::random_device{}();
  SCOPED_TRACE("QUIL_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 2500);
  for (int round = 0; round < 10; ++round) {
    plat::Sleep(static_cast<plat::DWORD>(moment(random)));
    Kill();
    const size_t present = gui_->CountOf(kMsgDevicePresent);
    Start();
    // As the GUI after a start: the phone is reported, its properties read, the tasks resumed.
    ASSERT_TRUE(WaitUntil([&] { return gui_->CountOf(kMsgDevicePresent) > present; }));
    Send(kMsgDeviceProps);
    Send(kMsgTaskResumeHistory);
  }

  for (size_t i = 0; i < packages.size(); ++i) {
    EXPECT_TRUE(WaitUntil([&] { return Installed(packages[i]); })) << packages[i];
    // Never a half-written file: the phone holds the whole APK.
    EXPECT_EQ(sim_.ReadPhoneFile(kSerial, "packages/" + packages[i] + ".apk"),
              ReadFileText(folder_ / (packages[i] + ".apk")))
        << packages[i];
  }
  size_t begun = 0;
  for (plat::INT64 id : ids) {
    const auto events = EventsOf(id);
    begun += static_cast<size_t>(std::count(events.begin(), events.end(), kMsgTaskDownloadBegins));
  }
  // Every task was downloaded at least once (whether a kill cut one short depends on the moments).
  EXPECT_GE(begun, packages.size());
  // No task is left behind in any state.
  EXPECT_TRUE(WaitUntil([&] { return StoredTasks().empty(); })) << StoredTasks();
  EXPECT_EQ(Stop(), 0u);
}

}  // namespace
