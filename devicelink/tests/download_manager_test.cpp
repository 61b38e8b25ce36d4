#include "devicelink/download/download_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/records/app_task_info.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"
#include "tools/storesim/store_sim_process.h"

namespace {

// What reaches this thread's windows: progress notices (freed here) and the GUI's 0x8403.
struct Seen {
  std::vector<int> notice_percents;
  std::vector<int> notice_states;
  std::vector<int> ui_percents;
  std::vector<std::string> ui_texts;
};
Seen* g_seen = nullptr;

plat::LRESULT ProgressWndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                              plat::LPARAM lparam) {
  if (message == kMsgDownloadProgressNotice) {
    std::unique_ptr<AppTaskInfo> record(reinterpret_cast<AppTaskInfo*>(lparam));
    g_seen->notice_percents.push_back(record->Progress);
    g_seen->notice_states.push_back(record->State);
    return 0;
  }
  if (message == plat::WM_COPYDATA && wparam == kMsgDownloadProgress) {
    const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
    CTaggedMsgParser parser(data->lpData, data->cbData);
    parser.Parse();
    g_seen->ui_percents.push_back(std::atoi(CTaggedMsgParser::GetFieldString(&parser, kTagPercent).c_str()));
    g_seen->ui_texts.push_back(CTaggedMsgParser::GetFieldString(&parser, kTagSize));
    return 1;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

class SizeSink : public IAppTaskCommandSink {
 public:
  void HandleCommand(plat::DWORD code, const void* data, plat::DWORD length) override {
    CTaggedMsgParser parser(data, length);
    parser.Parse();
    codes.push_back(code);
    ids.push_back(CTaggedMsgParser::GetFieldInt64(&parser, kTagAppId));
    sizes.push_back(CTaggedMsgParser::GetFieldInt64(&parser, kTagSize));
  }
  std::vector<plat::DWORD> codes;
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> sizes;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    ASSERT_TRUE(sim_.Running());
  }
  void TearDown() override {
    EXPECT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(30000));
    g_seen = nullptr;
  }

  std::wstring Url(const std::string& path) const { return plat::Utf8ToWide(sim_.HttpBase() + path); }
  std::wstring Folder() const { return plat::Utf8ToWide(target_.path() + "/"); }

  plat::HRESULT Fetch(const std::wstring& url, std::int64_t expected = 0,
                      plat::HWND progress = nullptr, std::wstring* path = nullptr) {
    std::wstring folder = Folder();
    const plat::HRESULT result =
        CDownloadManager::GetInstance()->CreateDownloadControl(&folder, progress, L"", url, expected);
    if (path) *path = folder;
    return result;
  }

  // Waits until the download of url has its window (the transfer runs).
  static bool WaitForWindow(const std::wstring& url) {
    for (int i = 0; i < 2000; ++i) {
      if (plat::FindWindow(kDownloadWndClass, url.c_str())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static plat::HWND MakeWindow(const wchar_t* class_name, const wchar_t* title) {
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = &ProgressWndProc;
    window_class.lpszClassName = class_name;
    plat::RegisterClass(&window_class);
    return plat::CreateWindowEx(0, class_name, title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }

  static void Pump() {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
  }

  ScopedUserFolders folders_;
  TempFolder target_;
  storesim::StoreSimProcess sim_;
  Seen seen_;
};

TEST(DownloadProgressTest, PercentBlendsTheBasePercentClampsAndNeverDividesByZero) {
  struct Case {
    std::int64_t done, total;
    int base, percent;
    std::int64_t shown;
  } cases[] = {
      {50, 100, 0, 50, 50},
      {500, 1000, 40, 70, 700},  // 40 + 0.6 * 50 + 0.5
      {0, 1000, 40, 40, 400},
      {7, 0, 0, 0, 7},  // no total known
      {150, 100, 0, 100, 150},
      {std::int64_t{1} << 40, std::int64_t{1} << 41, 0, 50, std::int64_t{1} << 40},
  };
  for (const auto& c : cases) {
    std::int64_t shown = -1;
    EXPECT_EQ(CDownloadControl::ProgressPercent(c.done, c.total, c.base, &shown), c.percent)
        << c.done << "/" << c.total << " base " << c.base;
    EXPECT_EQ(shown, c.shown) << c.done << "/" << c.total << " base " << c.base;
  }
}

TEST_F(DownloadTest, ProgressReachesTheGuiTheTaskManagerAndTheProgressWindow) {
  const plat::HWND ui = MakeWindow(kUiWndClass, kUiWndTitle);
  const plat::HWND progress = MakeWindow(L"ProgressStandIn", L"progress");
  const std::int64_t size = 1500000;
  AppTaskInfo task;
  task.Key = 77;
  SizeSink sink;
  const std::wstring url = Url("/gen/" + std::to_string(size) + "/app.apk");
  const std::wstring path = Folder() + L"app.apk";
  auto control = std::make_shared<CDownloadControl>(L"label", url, path, progress, &task, 0, 0, &sink);
  std::int64_t bytes = 0;
  ASSERT_EQ(CDownloadManager::GetInstance()->RunDownload(control, &bytes), plat::S_OK);
  Pump();

  EXPECT_EQ(bytes, size);
  EXPECT_EQ(ReadFileText(plat::WideToUtf8(path)), storesim::GeneratedContent(0, size));
  EXPECT_EQ(sink.codes, std::vector<plat::DWORD>{kMsgUpdateTaskSize});
  EXPECT_EQ(sink.ids, std::vector<std::int64_t>{77});
  EXPECT_EQ(sink.sizes, std::vector<std::int64_t>{size});
  ASSERT_FALSE(seen_.ui_percents.empty());
  EXPECT_TRUE(std::is_sorted(seen_.ui_percents.begin(), seen_.ui_percents.end()));
  EXPECT_EQ(seen_.ui_percents.back(), 100);
  EXPECT_EQ(seen_.ui_texts.back(), "1.4MB/1.4MB");
  EXPECT_EQ(task.Progress, 100);
  // One notice per step and one at the end, each freed by the window.
  ASSERT_EQ(seen_.notice_percents.size(), seen_.ui_percents.size() + 1);
  EXPECT_EQ(seen_.notice_percents.back(), 100);
  EXPECT_EQ(seen_.notice_states.back(), 0);
  EXPECT_EQ(seen_.notice_states.front(), kTaskDownloading);
  plat::DestroyWindow(ui);
  plat::DestroyWindow(progress);
}

TEST_F(DownloadTest, ATaskThatHadProgressShowsTheBlendedPercent) {
  const plat::HWND ui = MakeWindow(kUiWndClass, kUiWndTitle);
  AppTaskInfo task;
  task.Key = 5;
  const std::wstring url = Url("/gen/409600/resume.apk");
  auto control = std::make_shared<CDownloadControl>(L"", url, Folder() + L"resume.apk", nullptr,
                                                    &task, 0, 40);
  std::int64_t bytes = 0;
  ASSERT_EQ(CDownloadManager::GetInstance()->RunDownload(control, &bytes), plat::S_OK);
  // Two blocks of 204800: 50% of this transfer shows as 70, the whole as 100.
  EXPECT_EQ(seen_.ui_percents, (std::vector<int>{70, 100}));
  plat::DestroyWindow(ui);
}

TEST_F(DownloadTest, TheSameUrlOrFileIsRefusedWhileItDownloadsAndFetchedAgainAfterwards) {
  const std::wstring url = Url("/gen/1000000/same.bin?sim=hold&key=dup");
  auto first = std::async(std::launch::async, [&] { return Fetch(url); });
  ASSERT_TRUE(WaitForWindow(url));

  EXPECT_EQ(Fetch(url), plat::QUIL_E_DOWNLOAD_RUNNING);
  // Another URL, the same target file: one file has one writer.
  EXPECT_EQ(Fetch(Url("/gen/10/same.bin")), plat::QUIL_E_DOWNLOAD_RUNNING);

  ASSERT_TRUE(sim_.Release("dup"));
  EXPECT_EQ(first.get(), plat::S_OK);
  EXPECT_EQ(Fetch(url), plat::S_OK);
  EXPECT_EQ(ReadFileText(target_ / "same.bin"), storesim::GeneratedContent(0, 1000000));
}

TEST_F(DownloadTest, ACancelledDownloadNeverWritesAgainAfterTheFileIsFetchedAnew) {
  const std::wstring held = Url("/gen/4000000/data.bin?sim=hold&key=cancel");
  auto first = std::async(std::launch::async, [&] { return Fetch(held); });
  ASSERT_TRUE(WaitForWindow(held));
  EXPECT_TRUE(CDownloadManager::GetInstance()->CloseDownloadWindow(held));
  EXPECT_EQ(first.get(), plat::ERROR_CANCELLED);
  EXPECT_FALSE(plat::FindWindow(kDownloadWndClass, held.c_str()));

  // The same file again, from another URL; then the cancelled transfer's server goes on.
  ASSERT_EQ(Fetch(Url("/gen/1000/data.bin")), plat::S_OK);
  ASSERT_TRUE(sim_.Release("cancel"));
  ASSERT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(30000));
  EXPECT_EQ(ReadFileText(target_ / "data.bin"), storesim::GeneratedContent(0, 1000));
}

TEST_F(DownloadTest, OutcomesOfSizesBodiesAndAddresses) {
  struct Case {
    std::string url;
    std::int64_t expected;
    plat::HRESULT result;
  } cases[] = {
      {"/gen/999/a.bin", 1000, plat::E_FAIL},     // fewer bytes than expected
      {"/gen/999/b.bin", 0, plat::S_OK},          // no expectation: any complete copy
      {"/gen/0/c.bin", 1000, plat::S_OK},         // 0 bytes pass the size check
      {"/gen/1000/d.bin?sim=cut", 0, plat::E_FAIL},  // body shorter than its Content-Length
      {"/gen/1000/e.bin?sim=fail", 0, plat::E_FAIL},
      {"/files/nothing/f.bin", 0, plat::E_FAIL},  // 404
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fetch(Url(c.url), c.expected), c.result) << c.url;
  }
  EXPECT_EQ(Fetch(L""), plat::E_INVALIDARG);
  EXPECT_EQ(Fetch(L"ftp://127.0.0.1/x.bin"), plat::E_FAIL);
}

TEST_F(DownloadTest, AnExistingFileIsTruncatedAndThePathComesBack) {
  std::ofstream(target_ / "short.bin") << std::string(5000, 'x');
  std::wstring path;
  ASSERT_EQ(Fetch(Url("/gen/100/short.bin?v=1"), 100, nullptr, &path), plat::S_OK);
  EXPECT_EQ(path, Folder() + L"short.bin");
  EXPECT_EQ(ReadFileText(target_ / "short.bin"), storesim::GeneratedContent(0, 100));
}

TEST_F(DownloadTest, CloseDownloadWindowNeedsARunningDownload) {
  EXPECT_FALSE(CDownloadManager::GetInstance()->CloseDownloadWindow(L""));
  EXPECT_FALSE(CDownloadManager::GetInstance()->CloseDownloadWindow(Url("/gen/1/none.bin")));
}

TEST(DownloadHttpsTest, HttpsWorksWithTheTestAuthorityAndFailsWithoutIt) {
  ScopedUserFolders folders;
  TempFolder target;
  storesim::StoreSimProcess sim({.https = true});
  ASSERT_TRUE(sim.Running());
  const std::wstring url = plat::Utf8ToWide(sim.HttpsBase() + "/gen/300000/secure.bin");
  std::wstring folder = plat::Utf8ToWide(target.path() + "/");

  unsetenv("QUIL_CA_FILE");
  EXPECT_EQ(CDownloadManager::GetInstance()->CreateDownloadControl(&folder, nullptr, L"", url, 0),
            plat::E_FAIL);
  setenv("QUIL_CA_FILE", storesim::StoreSimProcess::CertificateFile().c_str(), 1);
  folder = plat::Utf8ToWide(target.path() + "/");
  EXPECT_EQ(CDownloadManager::GetInstance()->CreateDownloadControl(&folder, nullptr, L"", url, 300000),
            plat::S_OK);
  unsetenv("QUIL_CA_FILE");
  EXPECT_EQ(ReadFileText(target / "secure.bin"), storesim::GeneratedContent(0, 300000));
}

}  // namespace
