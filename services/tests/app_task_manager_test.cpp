// The task queue in this process: a real queue with its threads and pool, downloads from
// storesim, a stand-in GUI window that records the events, a worker window that hands its
// WM_COPYDATA to the queue as the services program's does, and the install requests the queue
// hands to the ADB manager recorded at that hand-off.
#include "services/tasks/app_task_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "devicelink/download/download_manager.h"
#include "foundation/base/string_utils.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/tests/support/process_database.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/tests/support/wait_until.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/adb/adb_manager.h"
#include "services/usb/device_manager.h"
#include "services/tests/support/gui_stand_in.h"
#include "tools/storesim/store_sim_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 30000;
// Big enough that half of it (what a held transfer sends) holds whole copy blocks.
constexpr int kBigSize = 1000000;

CAppTaskManager* g_manager = nullptr;

struct Request {
  plat::DWORD code;
  std::string bytes;
};

int Command(const std::string& message) {
  const std::string value = TaggedField(message, kTagCommand);
  return value.size() == 2
             ? (static_cast<unsigned char>(value[0]) << 8) | static_cast<unsigned char>(value[1])
             : -1;
}

// A task command as the GUI builds it: command value, then text fields.
std::string TaskCommand(std::uint16_t command,
                        const std::vector<std::pair<std::uint32_t, std::string>>& fields) {
  CTaggedMsgBuilder builder;
  builder.Begin(command);
  for (const auto& [tag, text] : fields) builder.AddText(tag, text);
  return std::string(reinterpret_cast<const char*>(builder.Data()), builder.Size());
}

class TaskQueue : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(std::string(QUIL_TEST_BIN_DIR) + "/kv.db", folder_.UseProgramFolder() + "/kv.db");
    ASSERT_TRUE(store_.Running());
    // The queue stores its tasks through the process's one database: each test starts with
    // none stored.
    CLocalDatabase* database = ProcessWideDatabase();
    ASSERT_NE(database, nullptr);
    AppTaskMap stored;
    ASSERT_TRUE(database->GetAppTaskListWithStatus(&stored));
    for (const auto& [id, task] : stored) ASSERT_TRUE(database->DeleteAppTask(id));
    // No phone at the start: the device manager outlives each test.
    CDeviceManager::GetInstance()->SetDevicePresent(0);
    gui_ = std::make_unique<GuiStandIn>();
    // The services program's worker window as far as the queue needs it: task commands go to
    // the queue on the window's own thread.
    worker_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                              [](plat::DWORD code, const std::string& bytes) -> plat::LRESULT {
                                                if (g_manager == nullptr) return 0;
                                                g_manager->HandleCommand(code, bytes.data(),
                                                                         static_cast<plat::DWORD>(bytes.size()));
                                                return 1;
                                              });
    StartQueue(AppTaskTiming{20, 5});
  }

  void TearDown() override {
    manager_->StopThreads();
    worker_.reset();
    g_manager = nullptr;
    manager_.reset();
    gui_.reset();
  }

  // A queue of this timing, in place of the one running.
  void StartQueue(const AppTaskTiming& timing) {
    if (manager_) manager_->StopThreads();
    g_manager = nullptr;
    manager_ = std::make_unique<CAppTaskManager>(timing);
    g_manager = manager_.get();
    manager_->OperatorManager().SetRequestSink(
        [this](plat::DWORD code, const unsigned char* data, plat::DWORD length) {
          std::lock_guard lock(requests_lock_);
          requests_.push_back({code, std::string(reinterpret_cast<const char*>(data), length)});
        });
    manager_->StartThreads();
  }

  // The APK path of a live task.
  std::string FileOf(plat::INT64 id) {
    const AppTaskPtr task = manager_->FindTask(id);
    return task ? plat::WideToUtf8(manager_->Book().Copy(*task).ApkPath) : std::string();
  }

  // Waits until the task's file holds bytes (its transfer writes).
  static bool WaitForBytes(const std::string& file) {
    return WaitUntil([&] {
      std::error_code error;
      return fs::file_size(file, error) > 0 && !error;
    });
  }

  void Send(plat::DWORD code, const std::string& payload = {}) {
    manager_->HandleCommand(code, payload.data(), static_cast<plat::DWORD>(payload.size()));
  }

  void SetPhone(bool present) {
    CDeviceManager::GetInstance()->SetDevicePresent(present ? 1 : 0);
    Send(present ? kMsgTaskDevicePresent : kMsgTaskDeviceGone);
  }

  std::string Url(const std::string& path) { return store_.HttpBase() + path; }

  // A store install (0x8415) of a generated download.
  void StoreInstall(plat::INT64 id, const std::string& package, const std::string& url,
                    int size = 0) {
    Send(kMsgTaskStoreInstall,
         TaskCommand(kCmdTaskAdded, {{kTagAppId, std::to_string(id)},
                                     {kTagAppName, "App " + std::to_string(id)},
                                     {kTagSize, std::to_string(size)},
                                     {kTagDownloadUrl, url},
                                     {kTagPackageName, package},
                                     {kTagOption, "2"}}));
  }

  void IdCommand(plat::DWORD code, plat::INT64 id) {
    Send(code, TaskCommand(0, {{kTagAppId, std::to_string(id)}}));
  }

  // The GUI events of a task id (tag 250), in order.
  std::vector<plat::DWORD> EventsOf(plat::INT64 id) {
    return gui_->CodesWithField(kTagAppId, std::to_string(id));
  }

  bool HasEvent(plat::INT64 id, plat::DWORD code) {
    const auto events = EventsOf(id);
    return std::find(events.begin(), events.end(), code) != events.end();
  }

  std::vector<Request> Requests() {
    std::lock_guard lock(requests_lock_);
    return requests_;
  }

  std::unique_ptr<AppTaskInfo> Stored(plat::INT64 id) {
    return CLocalDatabase::GetInstance()->LoadAppTask(id);
  }

  int StoredState(plat::INT64 id) {
    const auto task = Stored(id);
    return task ? task->State : -1;
  }

  // A stored task of a generated download named after its id.
  void StoreRow(plat::INT64 id, int state, const std::string& url_prefix,
                const std::string& query = "") {
    AppTaskInfo task;
    task.Key = id;
    task.Name = L"Stored";
    task.State = state;
    task.PackageName = L"com.quilstore.s" + std::to_wstring(id);
    task.DownloadUrl = plat::Utf8ToWide(Url(url_prefix + std::to_string(id) + ".apk" + query));
    task.ApkPath = plat::Utf8ToWide(folder_ / ("s" + std::to_string(id) + ".apk"));
    ASSERT_TRUE(CLocalDatabase::GetInstance()->SaveAppTask(task));
  }

  std::string DownloadFolder() {
    return plat::WideToUtf8(manager_->DownloadManager().DownloadFolder());
  }

  ScopedUserFolders folder_;
  storesim::StoreSimProcess store_;
  std::unique_ptr<GuiStandIn> gui_;
  std::unique_ptr<WindowStandIn> worker_;
  std::unique_ptr<CAppTaskManager> manager_;
  std::mutex requests_lock_;
  std::vector<Request> requests_;
};

TEST_F(TaskQueue, StoreInstallDownloadsThenHandsTheInstallOverAndTheResultEndsIt) {
  SetPhone(true);
  StoreInstall(501, "com.quilstore.notes", Url("/gen/300000/notes.apk"), 300000);
  ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }));

  const Request request = Requests()[0];
  EXPECT_EQ(request.code, kMsgInstallApp);
  EXPECT_EQ(Command(request.bytes), kCmdTaskInstall);
  EXPECT_EQ(TaggedField(request.bytes, kTagAppId), "501");
  EXPECT_EQ(TaggedField(request.bytes, kTagPackageName), "com.quilstore.notes");
  EXPECT_EQ(TaggedField(request.bytes, kTagInstallKind), "2");
  const std::string apk = TaggedField(request.bytes, kTagApkPath);
  EXPECT_EQ(apk, DownloadFolder() + "com.quilstore.notes.apk");
  EXPECT_EQ(fs::file_size(apk), 300000u);

  ASSERT_TRUE(WaitUntil([&] { return HasEvent(501, kMsgTaskInstallBegins); }));
  const auto events = EventsOf(501);
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front(), kMsgTaskAdded);
  EXPECT_EQ(events[1], kMsgTaskDownloadBegins);
  EXPECT_EQ(events[2], kMsgDownloadProgress);
  EXPECT_EQ(events[events.size() - 2], kMsgTaskDownloaded);
  EXPECT_EQ(events.back(), kMsgTaskInstallBegins);
  // Waiting for its result, the task is stored as installing: a run that ends meanwhile asks
  // the phone whether it holds the app before it installs it again.
  EXPECT_EQ(StoredState(501), kTaskInstalling);
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagInstallFlag), kInstallPlain);
  ASSERT_EQ(manager_->InstallListSnapshot().size(), 1u);
  EXPECT_EQ(manager_->InstallListSnapshot()[0]->State, kTaskInstalling);
  EXPECT_TRUE(manager_->TaskMapSnapshot().empty());

  IdCommand(kMsgTaskInstallSucceeded, 501);
  EXPECT_TRUE(manager_->InstallListSnapshot().empty());
  EXPECT_EQ(Stored(501), nullptr);
}

TEST_F(TaskQueue, DownloadWithoutPhoneIsStoredAsDownloadedAndAnnounced) {
  StoreInstall(502, "com.quilstore.weather", Url("/gen/1000/w.apk"));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(502, kMsgTaskNoDevice); }));
  EXPECT_EQ(StoredState(502), kTaskDownloadedNoDevice);
  EXPECT_TRUE(manager_->InstallListSnapshot().empty());
  EXPECT_TRUE(manager_->TaskMapSnapshot().empty());
  const auto events = EventsOf(502);
  EXPECT_EQ(events[events.size() - 2], kMsgTaskDownloaded);
  // A phone comes and its adb is ready: the install runs without a click, and its row hears
  // that it waits to install. A second ready lists it no second time; an install stored by an
  // earlier run waits for the person's answer to the history prompt.
  StoreRow(510, kTaskWaitInstall, "/gen/1000/s");
  SetPhone(true);
  manager_->OnDeviceReady();
  manager_->OnDeviceReady();
  ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }));
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagAppId), "502");
  EXPECT_EQ(manager_->InstallListSnapshot().size(), 1u);
  EXPECT_FALSE(HasEvent(510, kMsgTaskDownloaded));
  const auto later = EventsOf(502);
  EXPECT_EQ(std::count(later.begin(), later.end(), kMsgTaskDownloaded), 2);
}

TEST_F(TaskQueue, QueuedDownloadIsStoredBeforeItIsAnnounced) {
  // Held halfway, the download cannot finish; the row is there already.
  StoreInstall(503, "com.quilstore.chess", Url("/gen/1000000/c.apk?sim=hold&key=q"));
  ASSERT_TRUE(HasEvent(503, kMsgTaskAdded));
  EXPECT_EQ(StoredState(503), kTaskQueued);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(503, kMsgDownloadProgress); }));
  // Downloading is stored as queued: a program killed now downloads it again.
  EXPECT_EQ(StoredState(503), kTaskQueued);
  store_.Release("q");
}

TEST_F(TaskQueue, BadInputFailsClearlyWritesNothingOutsideAndTheQueueGoesOn) {
  SetPhone(true);
  const std::string outside = folder_ / "appdata/x.apk";
  struct Case {
    plat::INT64 id;
    std::string package;
    std::string url;
  };
  const Case cases[] = {
      {601, "../../x", Url("/gen/1000/x.apk")},
      {604, "com.quilstore.fail", Url("/gen/1000/f.apk?sim=fail")},
      {605, "com.quilstore.cut", Url("/gen/1000000/cut.apk?sim=cut")},
  };
  for (const Case& bad : cases) StoreInstall(bad.id, bad.package, bad.url);
  // Links that are not http or https are refused before anything is queued.
  for (const char* link : {"ftp://127.0.0.1/x.apk", "file:///etc/hostname"}) {
    const std::string request = TaskCommand(kCmdTaskAdded, {{kTagAppId, "602"},
                                                            {kTagAppName, "App"},
                                                            {kTagDownloadUrl, link},
                                                            {kTagPackageName, "com.quilstore.ftp"}});
    EXPECT_EQ(manager_->HandleCommand(kMsgTaskStoreInstall, request.data(), static_cast<plat::DWORD>(request.size())),
              kTaskCommandRefused)
        << link;
  }
  EXPECT_TRUE(EventsOf(602).empty());
  EXPECT_EQ(Stored(602), nullptr);
  for (const Case& bad : cases) {
    EXPECT_TRUE(WaitUntil([&] { return HasEvent(bad.id, kMsgTaskDownloadError); })) << bad.url;
    EXPECT_FALSE(HasEvent(bad.id, kMsgTaskDownloaded)) << bad.url;
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(folder_ / "x.apk"));
  // A download cut short leaves no partial file.
  EXPECT_FALSE(fs::exists(DownloadFolder() + "com.quilstore.cut.apk"));
  // Not JSON, and commands for ids nobody knows: nothing happens.
  const std::string not_json = "{\"id\": 7, \"name\": ";
  Send(kMsgTaskJsonInstall, not_json);
  for (plat::DWORD code :
       {kMsgTaskPause, kMsgTaskResume, kMsgTaskCancel, kMsgTaskRedownload,
        kMsgTaskDownloadSucceeded, kMsgTaskInstallSucceeded, kMsgTaskInstallFromPC}) {
    IdCommand(code, 99999);
  }
  EXPECT_TRUE(Requests().empty());

  StoreInstall(606, "com.quilstore.good", Url("/gen/1000/good.apk"));
  ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }));
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagAppId), "606");
  // The failed downloads wait for the user, still stored as queued.
  EXPECT_EQ(StoredState(604), kTaskQueued);
}

TEST_F(TaskQueue, PauseAndResumeInMidDownload) {
  SetPhone(true);
  StoreInstall(701, "com.quilstore.pause", Url("/gen/1000000/p.apk?sim=hold&key=p"), 1000000);
  // Paused once bytes are on disk (the first progress event may come before any).
  const std::string file = DownloadFolder() + "com.quilstore.pause.apk";
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code error;
    return fs::file_size(file, error) > 0 && !error;
  }));
  IdCommand(kMsgTaskPause, 701);
  EXPECT_EQ(StoredState(701), kTaskPaused);
  store_.Release("p");
  // The stopped transfer reports nothing and is not started again while paused.
  plat::Sleep(300);
  EXPECT_FALSE(HasEvent(701, kMsgTaskDownloaded));
  EXPECT_FALSE(HasEvent(701, kMsgTaskDownloadError));
  ASSERT_EQ(manager_->FindTask(701)->State, kTaskPaused);

  IdCommand(kMsgTaskResume, 701);
  EXPECT_EQ(StoredState(701), kTaskQueued);
  ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }));
  // The rest came with a Range request after what the paused transfer kept.
  EXPECT_TRUE(ReadFileText(file) == storesim::GeneratedContent(0, 1000000));
  const std::string requests = store_.ReadRecord("requests.log");
  EXPECT_NE(requests.find("GET /gen/1000000/p.apk?sim=hold&key=p range=bytes="), std::string::npos) << requests;
}

TEST_F(TaskQueue, CancelInMidDownloadRemovesFileRowAndTask) {
  StoreInstall(702, "com.quilstore.cancel", Url("/gen/1000000/c.apk?sim=hold&key=c"), 1000000);
  const std::string file = DownloadFolder() + "com.quilstore.cancel.apk";
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(702, kMsgDownloadProgress); }));
  ASSERT_TRUE(fs::exists(file));
  IdCommand(kMsgTaskCancel, 702);
  EXPECT_EQ(manager_->FindTask(702), nullptr);
  EXPECT_EQ(Stored(702), nullptr);
  // The rest of the body arrives after the cancel: nothing of it is written.
  store_.Release("c");
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); }));
  plat::Sleep(300);
  EXPECT_FALSE(fs::exists(file));
  // A cancelled store install (opt 2) is announced by its id alone: its row goes, and no app
  // manager row is named.
  GuiStandIn::Message cancelled;
  ASSERT_TRUE(gui_->WaitForCode(kMsgTaskCancelled, kWaitMs, &cancelled));
  EXPECT_EQ(TaggedField(cancelled.payload, kTagAppId), "702");
  EXPECT_EQ(TaggedField(cancelled.payload, kTagPackageName), "");
}

TEST_F(TaskQueue, CancelOfUpdateDownloadAnnouncesThePackage) {
  Send(kMsgTaskUpdateDownload,
       TaskCommand(213, {{kTagAppId, "703"},
                         {kTagAppName, "Update"},
                         {kTagPackageName, "com.quilstore.update"},
                         {kTagDownloadUrl, Url("/gen/1000000/u.apk?sim=hold&key=u")},
                         {kTagVersionName, "2.0"}}));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(703, kMsgDownloadProgress); }));
  IdCommand(kMsgTaskCancel, 703);
  store_.Release("u");
  GuiStandIn::Message cancelled;
  ASSERT_TRUE(gui_->WaitForCode(kMsgTaskCancelled, kWaitMs, &cancelled));
  EXPECT_EQ(TaggedField(cancelled.payload, kTagAppId), "703");
  EXPECT_EQ(TaggedField(cancelled.payload, kTagPackageName), "com.quilstore.update");
}

TEST_F(TaskQueue, RedownloadAfterFailureSucceeds) {
  SetPhone(true);
  store_.SetMode("/gen/1000/r", "fail");
  StoreInstall(704, "com.quilstore.retry", Url("/gen/1000/r.apk"));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(704, kMsgTaskDownloadError); }));
  store_.SetMode("/gen/1000/r", "normal");
  IdCommand(kMsgTaskRedownload, 704);
  ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }));
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagAppId), "704");
}

TEST_F(TaskQueue, JsonInstallQueuesOneTaskWithItsMadeId) {
  const std::string json = R"({"id": 1002, "size": 0, "name": "Weather", "url": ")" +
                           Url("/gen/2000/weather.apk") +
                           R"(", "icon": "", "packageName": "com.quilstore.weather", "minSdk": 8,
                           "pubkey": ""})";
  Send(kMsgTaskJsonInstall, json);
  const auto id = static_cast<plat::INT64>(
      CUtilityFuncs::MakeAppTaskId(1002, L"Weather", L"com.quilstore.weather", 0));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(id, kMsgTaskNoDevice); }));
  const auto stored = Stored(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->InstallChannel, 1);
  // The size the server reported is the task's size.
  EXPECT_EQ(stored->Size, 2000);
}

TEST_F(TaskQueue, InstallsRunOneAtATimeAndResultsPopOnlyTheirTask) {
  SetPhone(true);
  const std::string first = folder_ / "Game.apk";
  const std::string second = folder_ / "Other.apk";
  std::ofstream(first) << "game";
  std::ofstream(second) << "other";
  Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, first}}));
  Send(kMsgTaskInstallFromPathAlt, TaskCommand(kCmdTaskInstall, {{kTagApkPath, second}}));
  const auto first_id =
      static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(first)));
  const auto second_id =
      static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(second)));

  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1; }));
  const auto queued = manager_->InstallListSnapshot();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]->Name, L"Game");
  EXPECT_EQ(queued[0]->Size, 4);
  EXPECT_EQ(queued[0]->Progress, 100);
  EXPECT_EQ(queued[0]->InstallChannel, 6);
  EXPECT_EQ(queued[1]->InstallChannel, 3);
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagAppId), std::to_string(first_id));
  EXPECT_EQ(queued[1]->State, kTaskWaitInstall);

  // A result for another id takes nothing off; the second waits while the first runs.
  IdCommand(kMsgTaskInstallFailed, 424242);
  plat::Sleep(200);
  EXPECT_EQ(Requests().size(), 1u);
  IdCommand(kMsgTaskInstallFailed, first_id);
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }));
  EXPECT_EQ(TaggedField(Requests()[1].bytes, kTagAppId), std::to_string(second_id));
  // A failed install keeps its row; a path that does not exist still queues a task.
  EXPECT_EQ(StoredState(first_id), kTaskWaitInstall);
  Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, "/no/such.apk"}}));
  EXPECT_EQ(manager_->InstallListSnapshot().back()->Name, L"");
  EXPECT_EQ(manager_->InstallListSnapshot().back()->Size, 0);
}

TEST_F(TaskQueue, PhoneThatLeavesEmptiesTheListsAndKeepsTheRows) {
  SetPhone(true);
  const std::string apk = folder_ / "a.apk";
  std::ofstream(apk) << "apk";
  Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, apk}}));
  Send(kMsgTaskUninstall,
       TaskCommand(kCmdTaskUninstall, {{kTagAppId, "77"}, {kTagPackageName, "com.x.y"}}));
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }));
  const auto id = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(apk)));
  SetPhone(false);
  EXPECT_TRUE(manager_->InstallListSnapshot().empty());
  EXPECT_TRUE(manager_->UninstallListSnapshot().empty());
  EXPECT_TRUE(HasEvent(id, kMsgTaskNoDevice));
  // The install may have reached the phone before it left.
  EXPECT_EQ(StoredState(id), kTaskInstalling);
  // The late result of the dropped install takes nothing off and deletes the row.
  IdCommand(kMsgTaskInstallSucceeded, id);
  EXPECT_EQ(Stored(id), nullptr);

  // Queued without a phone: stored and announced as "23", but not listed.
  Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, apk}}));
  EXPECT_TRUE(manager_->InstallListSnapshot().empty());
  EXPECT_EQ(TaggedField(gui_->Messages().back().payload, kTagTaskState), "23");
  // Back with the phone, the stored task is resumed and installed.
  SetPhone(true);
  Send(kMsgTaskResumeHistory);
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 3; }));
  EXPECT_EQ(TaggedField(Requests()[2].bytes, kTagAppId), std::to_string(id));
}

TEST_F(TaskQueue, UninstallHandsOverPackageAndIdAndItsResultPopsIt) {
  SetPhone(true);
  Send(kMsgTaskUninstall,
       TaskCommand(kCmdTaskUninstall, {{kTagAppId, "88"}, {kTagPackageName, "com.x.gone"}}));
  Send(kMsgTaskUninstall,
       TaskCommand(kCmdTaskUninstall, {{kTagAppId, "89"}, {kTagPackageName, "com.x.next"}}));
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1; }));
  EXPECT_EQ(Requests()[0].code, kMsgUninstallApp);
  EXPECT_EQ(Command(Requests()[0].bytes), kCmdTaskUninstall);
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagPackageName), "com.x.gone");
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagAppId), "88");
  IdCommand(kMsgTaskUninstallFailed, 88);
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }));
  EXPECT_EQ(TaggedField(Requests()[1].bytes, kTagPackageName), "com.x.next");
}

TEST_F(TaskQueue, InstallDueWithoutPhoneIsNotHandedOver) {
  // The queue believes in a phone the device manager no longer has.
  Send(kMsgTaskDevicePresent);
  CDeviceManager::GetInstance()->SetDevicePresent(0);
  const std::string apk = folder_ / "b.apk";
  std::ofstream(apk) << "apk";
  Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, apk}}));
  const auto id = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(apk)));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(id, kMsgTaskNoDevice); }));
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(HasEvent(id, kMsgTaskInstallBegins));
  EXPECT_TRUE(manager_->InstallListSnapshot().empty());
  EXPECT_EQ(StoredState(id), kTaskWaitInstall);
}

TEST_F(TaskQueue, ResumeHistoryQueuesWhatCanGoOnAndReportsEveryTask) {
  // Stored state; state and percent reported (a passing state as the one it comes back to).
  const struct {
    plat::INT64 id;
    int state;
    int reported;
    const char* percent;
  } rows[] = {{11, kTaskQueued, kTaskQueued, "0"},
              {12, kTaskDownloading, kTaskQueued, "0"},
              {13, kTaskPaused, kTaskPaused, "0"},
              {14, kTaskDownloadedNoDevice, kTaskDownloadedNoDevice, "100"},
              {15, kTaskInstalling, kTaskWaitInstall, "100"},
              {16, kTaskWaitInstall, kTaskWaitInstall, "100"}};
  for (const auto& row : rows) StoreRow(row.id, row.state, "/gen/1000/s");
  SetPhone(true);
  Send(kMsgTaskResumeHistory);
  for (const auto& row : rows) {
    bool reported = false;
    for (const GuiStandIn::Message& message : gui_->Messages()) {
      if (message.code == kMsgTaskAdded &&
          TaggedField(message.payload, kTagAppId) == std::to_string(row.id)) {
        EXPECT_EQ(Command(message.payload), kCmdTaskReport);
        EXPECT_EQ(TaggedField(message.payload, kTagPercent), row.percent) << row.id;
        EXPECT_EQ(TaggedField(message.payload, kTagTaskState), std::to_string(row.reported)) << row.id;
        reported = true;
      }
    }
    EXPECT_TRUE(reported) << row.id;
  }
  // 11 and 12 download again and install; 15 and 16 install; 13 and 14 wait for the user. 15
  // was with the phone when its run ended: the phone is asked first whether it holds it.
  std::map<std::string, std::string> installed;
  for (size_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == n; })) << n;
    const std::string id = TaggedField(Requests()[n - 1].bytes, kTagAppId);
    installed[id] = TaggedField(Requests()[n - 1].bytes, kTagInstallFlag);
    IdCommand(kMsgTaskInstallSucceeded, std::stoll(id));
  }
  EXPECT_EQ(installed, (std::map<std::string, std::string>{
                           {"11", kInstallPlain}, {"12", kInstallPlain}, {"15", kInstallUnlessPresent}, {"16", kInstallPlain}}));
  EXPECT_EQ(StoredState(13), kTaskPaused);
  EXPECT_EQ(StoredState(14), kTaskDownloadedNoDevice);
  for (plat::INT64 id : {11, 12, 15, 16}) EXPECT_EQ(Stored(id), nullptr) << id;
}

TEST_F(TaskQueue, ResumeHistoryLeavesAnInstallWithThePhoneAndARunningDownloadToGoOn) {
  SetPhone(true);
  const std::string apk = folder_ / "Installing.apk";
  std::ofstream(apk) << "apk";
  Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, apk}}));
  const auto installing =
      static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(apk)));
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1; }));
  StoreInstall(901, "com.quilstore.going", Url("/gen/1000000/g.apk?sim=hold&key=g"), 1000000);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(901, kMsgDownloadProgress); }));

  Send(kMsgTaskResumeHistory);
  store_.Release("g");
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(901, kMsgTaskDownloaded); }));
  IdCommand(kMsgTaskInstallSucceeded, installing);
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() >= 2; }));
  // The install with the ADB manager was not handed over again, and the download was not
  // started again from its first byte.
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(TaggedField(Requests()[0].bytes, kTagAppId), std::to_string(installing));
  EXPECT_EQ(TaggedField(Requests()[1].bytes, kTagAppId), "901");
  const auto events = EventsOf(901);
  EXPECT_EQ(std::count(events.begin(), events.end(), kMsgTaskDownloadBegins), 1);
  EXPECT_EQ(fs::file_size(TaggedField(Requests()[1].bytes, kTagApkPath)), 1000000u);
}

TEST_F(TaskQueue, EachTaskHasItsOwnFileAndAFileGoesOnlyWithItsLastTask) {
  SetPhone(true);
  StoreInstall(911, "com.quilstore.twin", Url("/gen/3000/t1.apk"), 3000);
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1; }));
  const std::string first = TaggedField(Requests()[0].bytes, kTagApkPath);
  // A second install of the package while the first is with the phone, then cancelled.
  StoreInstall(912, "com.quilstore.twin", Url("/gen/409600/t2.apk?sim=hold&key=t"), 409600);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(912, kMsgDownloadProgress); }));
  EXPECT_TRUE(ReadFileText(first) == storesim::GeneratedContent(0, 3000));
  IdCommand(kMsgTaskCancel, 912);
  store_.Release("t");
  ASSERT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(kWaitMs));
  EXPECT_TRUE(ReadFileText(first) == storesim::GeneratedContent(0, 3000));

  // Two stored tasks that name one file (an older program's rows): the file stays while one
  // of them is left.
  const std::string shared = folder_ / "shared.apk";
  std::ofstream(shared) << "apk";
  for (plat::INT64 id : {921, 922}) {
    AppTaskInfo task;
    task.Key = id;
    task.State = kTaskDownloadedNoDevice;
    task.DownloadUrl = plat::Utf8ToWide(Url("/gen/3/shared.apk"));
    task.ApkPath = plat::Utf8ToWide(shared);
    ASSERT_TRUE(CLocalDatabase::GetInstance()->SaveAppTask(task));
  }
  IdCommand(kMsgTaskCancel, 921);
  EXPECT_TRUE(fs::exists(shared));
  IdCommand(kMsgTaskCancel, 922);
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(TaskQueue, ARunningDownloadsRecordIsReadWhileItsProgressChanges) {
  StoreInstall(931, "com.quilstore.watched", Url("/gen/4000000/w.apk"));
  ASSERT_TRUE(WaitUntil([&] { return manager_->FindTask(931) != nullptr; }));
  const AppTaskPtr task = manager_->FindTask(931);
  // Read as any other thread reads a record (a report, an install request), while the
  // transfer writes its progress and size: every write is under the book's lock.
  int last = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const AppTaskInfo seen = manager_->Book().Copy(*task);
    EXPECT_GE(seen.Progress, last);
    last = seen.Progress;
    return HasEvent(931, kMsgTaskNoDevice);
  }));
  EXPECT_EQ(manager_->Book().Copy(*task).Progress, 100);
  EXPECT_EQ(manager_->Book().Copy(*task).Size, 4000000);
}

TEST_F(TaskQueue, DownloadsStartInIdOrderAtMostFourAtOnce) {
  for (int id = 25; id >= 20; --id) StoreRow(id, kTaskQueued, "/gen/1000000/h", "?sim=hold&key=h");
  Send(kMsgTaskResumeHistory);
  ASSERT_TRUE(WaitUntil([&] {
    int started = 0;
    for (int id = 20; id <= 25; ++id) started += HasEvent(id, kMsgTaskDownloadBegins) ? 1 : 0;
    return started == 4;
  }));
  plat::Sleep(200);
  for (int id = 20; id <= 23; ++id) EXPECT_TRUE(HasEvent(id, kMsgTaskDownloadBegins)) << id;
  EXPECT_FALSE(HasEvent(24, kMsgTaskDownloadBegins));
  EXPECT_FALSE(HasEvent(25, kMsgTaskDownloadBegins));
  store_.Release("h");
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(25, kMsgTaskNoDevice); }));
}

TEST_F(TaskQueue, GuiClosingStopsDownloadsAndKeepsTheRows) {
  StoreInstall(801, "com.quilstore.stop", Url("/gen/1000000/s.apk?sim=hold&key=s"));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(801, kMsgDownloadProgress); }));
  Send(kMsgTaskGuiClosing);
  store_.Release("s");
  EXPECT_TRUE(manager_->TaskMapSnapshot().empty());
  plat::Sleep(300);
  EXPECT_FALSE(HasEvent(801, kMsgTaskDownloaded));
  EXPECT_EQ(StoredState(801), kTaskQueued);
}

// Two tasks of one URL: each downloads into its own file, and the pause or cancel of one
// stops only its own transfer; the other runs to its end.
TEST_F(TaskQueue, TwoTasksOfOneUrlDownloadSideBySideAndStopOnlyByTheirOwnCommands) {
  const struct {
    const char* name;
    plat::DWORD command;
    plat::INT64 stopped;
    plat::INT64 going;
  } cases[] = {{"pause", kMsgTaskPause, 1101, 1102}, {"cancel", kMsgTaskCancel, 1111, 1112}};
  for (const auto& c : cases) {
    const std::string key = std::string("both-") + c.name;
    const std::string url = Url("/gen/1000000/both.apk?sim=hold&key=" + key);
    const std::string package = std::string("com.quilstore.") + c.name;
    StoreInstall(c.stopped, package, url, 1000000);
    StoreInstall(c.going, package, url, 1000000);
    // Each claims one of the two names, whichever its transfer comes to first.
    ASSERT_TRUE(WaitForBytes(DownloadFolder() + package + ".apk")) << c.name;
    ASSERT_TRUE(WaitForBytes(DownloadFolder() + package + " (1).apk")) << c.name;
    const std::string first = FileOf(c.stopped);
    const std::string second = FileOf(c.going);
    EXPECT_NE(first, second) << c.name;
    EXPECT_FALSE(HasEvent(c.going, kMsgTaskDownloadError)) << c.name;

    IdCommand(c.command, c.stopped);
    ASSERT_TRUE(store_.Release(key));
    ASSERT_TRUE(WaitUntil([&] { return HasEvent(c.going, kMsgTaskNoDevice); })) << c.name;
    EXPECT_TRUE(ReadFileText(second) == storesim::GeneratedContent(0, 1000000)) << c.name;
    EXPECT_EQ(StoredState(c.going), kTaskDownloadedNoDevice) << c.name;
    ASSERT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(kWaitMs));
    EXPECT_FALSE(HasEvent(c.stopped, kMsgTaskNoDevice)) << c.name;
    EXPECT_FALSE(HasEvent(c.stopped, kMsgTaskDownloadError)) << c.name;
    // A paused task keeps what it has; a cancelled one leaves nothing.
    if (c.command == kMsgTaskPause) {
      EXPECT_EQ(StoredState(c.stopped), kTaskPaused);
      EXPECT_GT(fs::file_size(first), 0u);
    } else {
      EXPECT_EQ(Stored(c.stopped), nullptr);
      EXPECT_FALSE(fs::exists(first));
    }
  }
}

// A transfer that ends by nothing of its task's own (the list reset under it) is a failure the
// download window shows, never a row left downloading.
TEST_F(TaskQueue, ATransferStoppedByNothingOfItsTasksOwnEndsFailed) {
  StoreInstall(1121, "com.quilstore.reset", Url("/gen/1000000/reset.apk?sim=hold&key=reset"), 1000000);
  ASSERT_TRUE(WaitForBytes(DownloadFolder() + "com.quilstore.reset.apk"));
  Send(kMsgTaskReset);
  ASSERT_TRUE(store_.Release("reset"));
  EXPECT_TRUE(WaitUntil([&] { return HasEvent(1121, kMsgTaskDownloadError); }));
  EXPECT_FALSE(HasEvent(1121, kMsgTaskNoDevice));
}

// What a person puts in the download folder is theirs: a failed task's retry and a paused
// task's resume take a free name of their own when the task's old name holds a person's file,
// and a link put in place of a task's file is never written through.
TEST_F(TaskQueue, APersonsFileAtATasksOldNameStaysAndTheTaskTakesAFreeName) {
  // A failed download leaves no file; the person saves one under its name; the retry.
  store_.SetMode("/gen/3000/failed", "fail");
  StoreInstall(1201, "com.quilstore.failed", Url("/gen/3000/failed.apk"), 3000);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1201, kMsgTaskDownloadError); }));
  const std::string failed = DownloadFolder() + "com.quilstore.failed.apk";
  EXPECT_FALSE(fs::exists(failed));
  std::ofstream(failed) << "the person's file";
  store_.SetMode("/gen/3000/failed", "normal");
  IdCommand(kMsgTaskRedownload, 1201);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1201, kMsgTaskNoDevice); }));
  EXPECT_EQ(ReadFileText(failed), "the person's file");
  EXPECT_EQ(plat::WideToUtf8(Stored(1201)->ApkPath), DownloadFolder() + "com.quilstore.failed (1).apk");
  EXPECT_TRUE(ReadFileText(DownloadFolder() + "com.quilstore.failed (1).apk") == storesim::GeneratedContent(0, 3000));

  // A paused download's file is replaced by the person's; the resume.
  StoreInstall(1202, "com.quilstore.paused", Url("/gen/1000000/paused.apk?sim=hold&key=paused"), 1000000);
  const std::string paused = DownloadFolder() + "com.quilstore.paused.apk";
  ASSERT_TRUE(WaitForBytes(paused));
  IdCommand(kMsgTaskPause, 1202);
  ASSERT_TRUE(store_.Release("paused"));
  ASSERT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(kWaitMs));
  fs::remove(paused);
  std::ofstream(paused) << "the person's file";
  IdCommand(kMsgTaskResume, 1202);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1202, kMsgTaskNoDevice); }));
  EXPECT_EQ(ReadFileText(paused), "the person's file");
  EXPECT_EQ(plat::WideToUtf8(Stored(1202)->ApkPath), DownloadFolder() + "com.quilstore.paused (1).apk");
  EXPECT_TRUE(ReadFileText(DownloadFolder() + "com.quilstore.paused (1).apk") ==
              storesim::GeneratedContent(0, 1000000));

  // A link swapped in for a running download's file: the download fails, the linked file and
  // the link stay, and the retry takes a free name.
  const std::string theirs = folder_ / "theirs.txt";
  std::ofstream(theirs) << "their text";
  StoreInstall(1203, "com.quilstore.linked", Url("/gen/1000000/linked.apk?sim=hold&key=linked"), 1000000);
  const std::string linked = DownloadFolder() + "com.quilstore.linked.apk";
  ASSERT_TRUE(WaitForBytes(linked));
  fs::remove(linked);
  fs::create_symlink(theirs, linked);
  ASSERT_TRUE(store_.Release("linked"));
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1203, kMsgTaskDownloadError); }));
  EXPECT_FALSE(HasEvent(1203, kMsgTaskNoDevice));
  EXPECT_EQ(ReadFileText(theirs), "their text");
  EXPECT_TRUE(fs::is_symlink(linked));
  IdCommand(kMsgTaskRedownload, 1203);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(1203, kMsgTaskNoDevice); }));
  EXPECT_EQ(ReadFileText(theirs), "their text");
  EXPECT_EQ(plat::WideToUtf8(Stored(1203)->ApkPath), DownloadFolder() + "com.quilstore.linked (1).apk");
}

// An install the ADB manager never answers (here: one the request sink swallows) ends failed
// once its bound passed; the next install goes on, and the failed one can be tried again.
TEST_F(TaskQueue, AnInstallWithoutAResultEndsFailedWithinItsBound) {
  StartQueue(AppTaskTiming{20, 5, 500});
  SetPhone(true);
  std::vector<plat::INT64> ids;
  for (const char* name : {"First.apk", "Second.apk"}) {
    const std::string apk = folder_ / name;
    std::ofstream(apk) << "apk";
    Send(kMsgTaskInstallFromPath, TaskCommand(kCmdTaskInstall, {{kTagApkPath, apk}}));
    ids.push_back(static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(plat::Utf8ToWide(apk))));
  }
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(ids[0], kMsgUiInstallFailed); }));
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }));
  EXPECT_EQ(TaggedField(Requests()[1].bytes, kTagAppId), std::to_string(ids[1]));
  // It waits to be installed again, and is, when the person asks.
  EXPECT_EQ(StoredState(ids[0]), kTaskWaitInstall);
  IdCommand(kMsgTaskInstallSucceeded, ids[1]);
  Send(kMsgTaskInstallFromPC, TaskCommand(0, {{kTagAppId, std::to_string(ids[0])}, {kTagInstallKind, "5"}}));
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 3; }));
  EXPECT_EQ(TaggedField(Requests()[2].bytes, kTagAppId), std::to_string(ids[0]));
}

// The queue's threads wake for work; a task queued while they stop is not lost: it is stored
// before it is announced, and the next start takes it up.
TEST_F(TaskQueue, ATaskQueuedWhileTheQueueStopsIsTakenUpAtTheNextStart) {
  std::vector<plat::INT64> ids;
  for (int round = 0; round < 8; ++round) {
    const plat::INT64 id = 1300 + round;
    ids.push_back(id);
    std::thread queuer([&] {
      StoreInstall(id, "com.quilstore.late" + std::to_string(round),
                   Url("/gen/2000/late" + std::to_string(round) + ".apk"), 2000);
    });
    manager_->StopThreads();
    queuer.join();
    const int state = StoredState(id);
    EXPECT_TRUE(state == kTaskQueued || state == kTaskDownloadedNoDevice) << id << " " << state;
    manager_->StartThreads();
  }
  Send(kMsgTaskResumeHistory);
  for (plat::INT64 id : ids) {
    EXPECT_TRUE(WaitUntil([&] { return StoredState(id) == kTaskDownloadedNoDevice; })) << id;
  }
}

}  // namespace
