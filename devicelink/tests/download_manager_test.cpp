// Tests of blocking downloads: limits, cancels, resumes and hostile servers.
#include "devicelink/download/download_manager.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "devicelink/download/download_file.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/base/string_utils.h"
#include "foundation/records/app_task_info.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"
#include "devicelink/tests/support/scripted_http_server.h"
#include "tools/storesim/store_sim_process.h"

namespace {

// What reaches this thread's progress window: notices (freed here).
struct Seen {
  // The three vectors grow together, one entry for each notice, so the same index in all of them
  // describes the same notice.
  std::vector<int> notice_percents;
  std::vector<int> notice_states;
  std::vector<std::int64_t> notice_ids;
};
// A window procedure is a plain function and cannot reach the fixture, so it goes through this
// pointer. SetUp sets it and TearDown clears it; a notice dispatched outside that span would write
// through null.
Seen* g_seen = nullptr;

plat::LRESULT ProgressWndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                              plat::LPARAM lparam) {
  if (message == kMsgDownloadProgressNotice) {
    // The notice hands over a heap record in lparam. Taking it into a unique_ptr first frees it on
    // the way out, and nobody may use the record after this message.
    std::unique_ptr<AppTaskInfo> record(reinterpret_cast<AppTaskInfo*>(lparam));
    g_seen->notice_percents.push_back(record->Progress);
    g_seen->notice_states.push_back(record->State);
    g_seen->notice_ids.push_back(record->Key);
    return 0;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// What a transfer tells its observer.
class RecordingObserver : public IDownloadObserver {
 public:
  void OnDownloadSize(std::int64_t total) override { sizes.push_back(total); }
  void OnDownloadProgress(int percent, std::int64_t shown_bytes, std::int64_t total) override {
    percents.push_back(percent);
    // The formatter wants the total first, while the callback delivers the shown bytes first, so
    // the two change places here.
    texts.push_back(plat::WideToUtf8(FormatSizeProgress(total, shown_bytes)));
  }
  std::vector<std::int64_t> sizes;
  std::vector<int> percents;
  std::vector<std::string> texts;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    // Without the simulator no URL of these tests leads anywhere; a failed ASSERT in SetUp keeps
    // the test body from running.
    ASSERT_TRUE(sim_.Running());
  }
  void TearDown() override {
    // A cancelled download returns to its caller while its worker may still be winding down.
    // Waiting here, for up to 30 seconds, keeps such a worker from outliving the folder and the
    // simulator that the fixture is about to destroy.
    EXPECT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(30000));
    g_seen = nullptr;
  }

  std::wstring Url(const std::string& path) const { return plat::Utf8ToWide(sim_.HttpBase() + path); }
  // The slash at the end makes this a folder to CreateDownloadControl, which adds the file name
  // taken from the URL.
  std::wstring Folder() const { return plat::Utf8ToWide(target_.path() + "/"); }

  plat::HRESULT Fetch(const std::wstring& url, std::int64_t expected = 0,
                      plat::HWND progress = nullptr, std::wstring* path = nullptr) {
    // The folder argument works both ways: it goes in as the target folder and comes back as the
    // full path of the file, also when the download fails. A fresh copy for each call keeps one
    // result from becoming the next call's folder.
    std::wstring folder = Folder();
    const plat::HRESULT result =
        CDownloadManager::GetInstance()->CreateDownloadControl(&folder, progress, L"", url, expected);
    if (path) *path = folder;
    return result;
  }

  // Waits until the download of url has its window (the transfer runs).
  static bool WaitForWindow(const std::wstring& url) {
    // Gives up after 2000 tries of 5 ms, about 10 seconds. The window's title is the URL, or the
    // transfer's own name if it has one, so the callers pass either.
    for (int i = 0; i < 2000; ++i) {
      if (plat::FindWindow(kDownloadWndClass, url.c_str())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The window belongs to the calling thread, so its posted messages arrive only when that thread
  // runs Pump. The caller destroys the window.
  static plat::HWND MakeWindow(const wchar_t* class_name, const wchar_t* title) {
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = &ProgressWndProc;
    window_class.lpszClassName = class_name;
    plat::RegisterClass(&window_class);
    return plat::CreateWindowEx(0, class_name, title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }

  // A file a stopped transfer left: made by the caller and holding text.
  static std::shared_ptr<CDownloadFile> KeptFile(const std::string& path, const std::string& text) {
    // Claim can come back null, for which the write is skipped and null is handed on. Otherwise
    // the caller gets the open file itself, to be passed to SetFile, and not just a path.
    const std::shared_ptr<CDownloadFile> file = CDownloadFile::Claim(plat::Utf8ToWide(path));
    if (file) file->Write(text.data(), text.size());
    return file;
  }

  // Empties this thread's queue without blocking: PeekMessage returns false as soon as nothing is
  // waiting.
  static void Pump() {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
  }

  // Members are destroyed from the bottom up, so the simulator stops before the target folder is
  // removed and the redirected user folders are put back last.
  ScopedUserFolders folders_;
  TempFolder target_;
  storesim::StoreSimProcess sim_;
  Seen seen_;
};

// With a base, the percent covers what the base leaves: at base 40, half of the transfer gives 40
// + 30 = 70, and the shown bytes become 70% of 1000 = 700. Without a base the shown bytes are
// those done, so 150 of 100 clamps the percent to 100 but still shows 150. The last case needs
// 64-bit arithmetic.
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
    // No case expects -1, so a call that leaves shown unset fails.
    std::int64_t shown = -1;
    EXPECT_EQ(CDownloadControl::ProgressPercent(c.done, c.total, c.base, &shown), c.percent)
        << c.done << "/" << c.total << " base " << c.base;
    EXPECT_EQ(shown, c.shown) << c.done << "/" << c.total << " base " << c.base;
  }
}

TEST_F(DownloadTest, ProgressReachesTheObserverAndTheProgressWindow) {
  const plat::HWND progress = MakeWindow(L"ProgressStandIn", L"progress");
  // 1500000 / 1048576 is about 1.43, which gives the "1.4MB" expected below.
  const std::int64_t size = 1500000;
  RecordingObserver observer;
  const std::wstring url = Url("/gen/" + std::to_string(size) + "/app.apk");
  const std::wstring path = Folder() + L"app.apk";
  // The two zeros are the expected size and the base percent, both meaning none. 77 is the task's
  // key, which has to come back in the notices.
  auto control =
      std::make_shared<CDownloadControl>(L"label", url, path, progress, 0, 0, &observer, 77);
  std::int64_t bytes = 0;
  // Blocks until the transfer has ended. Notices may still sit in this thread's queue by then, so
  // Pump has to run before seen_ is checked.
  ASSERT_EQ(CDownloadManager::GetInstance()->RunDownload(control, &bytes), plat::S_OK);
  Pump();

  EXPECT_EQ(bytes, size);
  EXPECT_EQ(ReadFileText(plat::WideToUtf8(path)), storesim::GeneratedContent(0, size));
  // The size is announced exactly once, not with each block.
  EXPECT_EQ(observer.sizes, std::vector<std::int64_t>{size});
  ASSERT_FALSE(observer.percents.empty());
  // Equal neighbours are allowed, but the percent must not go back.
  EXPECT_TRUE(std::is_sorted(observer.percents.begin(), observer.percents.end()));
  EXPECT_EQ(observer.percents.back(), 100);
  EXPECT_EQ(observer.texts.back(), "1.4MB/1.4MB");
  // One notice per step and one at the end, each freed by the window.
  ASSERT_EQ(seen_.notice_percents.size(), observer.percents.size() + 1);
  EXPECT_EQ(seen_.notice_percents.back(), 100);
  // The closing notice carries state 0 instead of kTaskDownloading, so the window can tell the end
  // from a step that happens to be at 100%.
  EXPECT_EQ(seen_.notice_states.back(), 0);
  EXPECT_EQ(seen_.notice_states.front(), kTaskDownloading);
  EXPECT_EQ(seen_.notice_ids.front(), 77);
  plat::DestroyWindow(progress);
}

TEST_F(DownloadTest, ATaskThatHadProgressShowsTheBlendedPercent) {
  RecordingObserver observer;
  const std::wstring url = Url("/gen/409600/resume.apk");
  auto control = std::make_shared<CDownloadControl>(L"", url, Folder() + L"resume.apk", nullptr,
                                                    0, 40, &observer);
  std::int64_t bytes = 0;
  ASSERT_EQ(CDownloadManager::GetInstance()->RunDownload(control, &bytes), plat::S_OK);
  // Two blocks of 204800: 50% of this transfer shows as 70, the whole as 100.
  EXPECT_EQ(observer.percents, (std::vector<int>{70, 100}));
}

TEST_F(DownloadTest, AStoppedTransferKeepsItsFileAndTheNextGoesOnFromItWithARangeRequest) {
  const std::int64_t size = 4000000;
  const std::wstring url = Url("/gen/4000000/resume.bin");
  const std::wstring path = Folder() + L"resume.bin";
  const std::string file = plat::WideToUtf8(path);
  // Half the body, then the server waits: the full blocks of that half are written.
  ASSERT_TRUE(sim_.SetMode("/gen/4000000/resume", "hold&key=resume"));
  // The file is the caller's: both transfers write it through the descriptor that made it.
  const std::shared_ptr<CDownloadFile> kept_file = CDownloadFile::Claim(path);
  ASSERT_NE(kept_file, nullptr);
  // The size is given as the expected one, so the second control can tell that the kept part is
  // not the whole file.
  auto first = std::make_shared<CDownloadControl>(L"", url, path, nullptr, size);
  first->SetFile(kept_file);
  // Without kKeep a cancelled transfer removes its file, and there would be nothing to go on from.
  first->SetPartialFile(CDownloadControl::PartialFile::kKeep);
  // RunDownload blocks, so it gets a thread of its own. The lambda refers to first, which is
  // declared before run; a future from std::async waits in its destructor, so the reference holds
  // even if an ASSERT leaves the test early.
  auto run = std::async(std::launch::async, [&] {
    std::int64_t bytes = 0;
    return CDownloadManager::GetInstance()->RunDownload(first, &bytes);
  });
  ASSERT_TRUE(WaitForWindow(url));
  // Half the body is 2000000 bytes, or 9.77 blocks of 204800. The 9 full blocks make 1843200
  // bytes; the rest of the half has arrived but is not written, since a block goes to disk when it
  // is full.
  const std::int64_t kept = 9 * static_cast<std::int64_t>(kDownloadBlockSize);
  std::error_code error;
  // Waits up to 60 seconds. The overload with an error code does not throw while the file cannot
  // be read; it then returns the largest value, which is not the size waited for.
  for (int i = 0; i < 6000 && std::filesystem::file_size(file, error) != static_cast<std::uintmax_t>(kept); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kept));
  EXPECT_TRUE(CDownloadManager::GetInstance()->CloseDownloadWindow(url));
  EXPECT_EQ(run.get(), plat::ERROR_CANCELLED);
  // The mode changes before the held request is let go, so that the second transfer's request is
  // not held in its turn.
  ASSERT_TRUE(sim_.SetMode("/gen/4000000/resume", "normal"));
  ASSERT_TRUE(sim_.Release("resume"));
  // Both transfers write through one descriptor, so the first worker must be gone before the
  // second starts. The size check after it shows that the rest of the body, released only now, was
  // not appended.
  ASSERT_TRUE(CDownloadManager::GetInstance()->WaitForWorkers(30000));
  EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kept));

  RecordingObserver observer;
  // The base of 45 is there to be ignored: a resumed transfer knows from the file how far it is.
  auto second = std::make_shared<CDownloadControl>(L"", url, path, nullptr, size, 45, &observer);
  second->SetFile(kept_file);
  second->SetPartialFile(CDownloadControl::PartialFile::kResume);
  std::int64_t bytes = 0;
  ASSERT_EQ(CDownloadManager::GetInstance()->RunDownload(second, &bytes), plat::S_OK);
  EXPECT_EQ(bytes, size);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 4 MB.
  EXPECT_TRUE(ReadFileText(file) == storesim::GeneratedContent(0, size));
  const std::string requests = sim_.ReadRecord("requests.log");
  // The range starts at the first byte missing, 1843200, and is open at its end.
  EXPECT_NE(requests.find("GET /gen/4000000/resume.bin range=bytes=" + std::to_string(kept) + "-"), std::string::npos)
      << requests;
  // The percent is the file's: it starts past what was kept, without the base percent.
  ASSERT_FALSE(observer.percents.empty());
  // The first step is at (1843200 + 204800) * 100 / 4000000 = 51. Blending with the base of 45
  // would have given 73.
  EXPECT_EQ(observer.percents.front(), static_cast<int>((kept + static_cast<std::int64_t>(kDownloadBlockSize)) * 100 / size));
  EXPECT_EQ(observer.percents.back(), 100);
}

TEST_F(DownloadTest, ARangeTheServerIgnoresRefusesOrMisplacesFetchesTheWholeBody) {
  ScriptedHttpServer server;
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n";
  // In each case a file of some length is resumed with 11 bytes expected. Ranges lists the Range
  // headers the server should see, in order, with an empty entry for a request without one. A
  // second entry therefore means that the partial answer was given up and the whole body asked
  // for.
  struct Case {
    std::string name;
    std::string kept;  // the file a stopped transfer left
    ScriptedHttpServer::Reply ranged;  // the answer to a Range request ("": none set)
    ScriptedHttpServer::Reply plain;
    std::string content;
    // The "ignored" case needs one request: a 200 already brings the whole body, which replaces
    // the kept part. "Changed length" is dropped because its total is 13 and not 11, and
    // "misplaced" because it starts at 0 and not at 5. With 11 bytes kept nothing is left to ask
    // for, so no range is sent.
    std::vector<std::string> ranges;
  } cases[] = {
      {"honoured", "hello", {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-10/11\r\nContent-Length: 6\r\n", " world"},
       {}, "hello world", {"bytes=5-"}},
      {"ignored", "hello", {whole, "hello world"}, {}, "hello world", {"bytes=5-"}},
      {"refused", "hello", {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */11\r\nContent-Length: 0\r\n", ""},
       {whole, "hello world"}, "hello world", {"bytes=5-", ""}},
      {"changed length", "hello",
       {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-12/13\r\nContent-Length: 8\r\n", "xxxxxxxx"},
       {"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n", "hello, world!"}, "hello, world!", {"bytes=5-", ""}},
      {"misplaced", "hello",
       {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-10/11\r\nContent-Length: 11\r\n", "hello world"},
       {whole, "hello world"}, "hello world", {"bytes=5-", ""}},
      {"as long as the whole", "HELLO WORLD", {}, {whole, "hello world"}, "hello world", {""}},
  };
  for (auto& c : cases) {
    // The index in the table gives each case its own URL and file, such as /0.apk for the first,
    // so no case sees another's reply or leftovers.
    const std::string path = "/" + std::to_string(&c - cases) + ".apk";
    // A reply with an empty head stands for none. It is left unset, so a request that the case
    // does not foresee finds no scripted answer.
    if (!c.ranged.head.empty()) server.SetRangeReply(path, c.ranged);
    if (!c.plain.head.empty()) server.SetReply(path, c.plain);
    const std::string file = target_.path() + path;
    // The server's list runs on through all cases; this count marks where the current one begins.
    const size_t before = server.Ranges().size();
    // 11 is a lower limit only: the "changed length" case succeeds with 13 bytes.
    auto control = std::make_shared<CDownloadControl>(L"", plat::Utf8ToWide(server.Url(path)), plat::Utf8ToWide(file),
                                                      nullptr, 11);
    control->SetFile(KeptFile(file, c.kept));
    control->SetPartialFile(CDownloadControl::PartialFile::kResume);
    std::int64_t bytes = 0;
    EXPECT_EQ(CDownloadManager::GetInstance()->RunDownload(control, &bytes), plat::S_OK) << c.name;
    EXPECT_EQ(ReadFileText(file), c.content) << c.name;
    const std::vector<std::string> ranges = server.Ranges();
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + static_cast<long>(before), ranges.end()), c.ranges) << c.name;
  }
  // A resumed transfer that fails leaves no file.
  const std::string file = target_.path() + "/failed.apk";
  // No reply was set for this path. Unlike kKeep, kResume does not spare the file when the
  // transfer fails.
  auto control = std::make_shared<CDownloadControl>(L"", plat::Utf8ToWide(server.Url("/failed.apk")),
                                                    plat::Utf8ToWide(file), nullptr, 11);
  control->SetFile(KeptFile(file, "hello"));
  control->SetPartialFile(CDownloadControl::PartialFile::kResume);
  std::int64_t bytes = 0;
  EXPECT_EQ(CDownloadManager::GetInstance()->RunDownload(control, &bytes), plat::E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DownloadTest, TheSameUrlOrFileIsRefusedWhileItDownloadsAndFetchedAgainAfterwards) {
  // The simulator holds this answer until the key "dup" is released, which keeps the first
  // download running for as long as the checks need.
  const std::wstring url = Url("/gen/1000000/same.bin?sim=hold&key=dup");
  auto first = std::async(std::launch::async, [&] { return Fetch(url); });
  ASSERT_TRUE(WaitForWindow(url));

  // The refusal comes back at once, although the running transfer is held; waiting for it here
  // would block the test for good, as the release comes later.
  EXPECT_EQ(Fetch(url), plat::QUIL_E_DOWNLOAD_RUNNING);
  // Another URL, the same target file: one file has one writer.
  EXPECT_EQ(Fetch(Url("/gen/10/same.bin")), plat::QUIL_E_DOWNLOAD_RUNNING);

  ASSERT_TRUE(sim_.Release("dup"));
  EXPECT_EQ(first.get(), plat::S_OK);
  // Once the first call has returned, the URL and the file are free again, and the released key no
  // longer holds the answer.
  EXPECT_EQ(Fetch(url), plat::S_OK);
  EXPECT_EQ(ReadFileText(target_ / "same.bin"), storesim::GeneratedContent(0, 1000000));
}

TEST_F(DownloadTest, ACancelledDownloadNeverWritesAgainAfterTheFileIsFetchedAnew) {
  const std::wstring held = Url("/gen/4000000/data.bin?sim=hold&key=cancel");
  auto first = std::async(std::launch::async, [&] { return Fetch(held); });
  ASSERT_TRUE(WaitForWindow(held));
  EXPECT_TRUE(CDownloadManager::GetInstance()->CloseDownloadWindow(held));
  // The caller gets its answer while the server is still holding the body, so a cancel does not
  // depend on more data arriving.
  EXPECT_EQ(first.get(), plat::ERROR_CANCELLED);
  // The window is gone by the time the caller returns, so the URL can be used again straight away.
  EXPECT_FALSE(plat::FindWindow(kDownloadWndClass, held.c_str()));

  // The same file again, from another URL; then the cancelled transfer's server goes on.
  ASSERT_EQ(Fetch(Url("/gen/1000/data.bin")), plat::S_OK);
  ASSERT_TRUE(sim_.Release("cancel"));
  // A late write could come only from the cancelled worker. Once that has ended, the 1000 bytes
  // checked next are final.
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
    // Filled in for failures too, which is how the check below knows the name of the file that
    // must not exist.
    std::wstring path;
    EXPECT_EQ(Fetch(Url(c.url), c.expected, nullptr, &path), c.result) << c.url;
    // A failed download leaves nothing behind.
    if (c.result != plat::S_OK) {
      EXPECT_FALSE(std::filesystem::exists(plat::WideToUtf8(path))) << c.url;
    }
  }
  EXPECT_EQ(Fetch(L""), plat::E_INVALIDARG);
  // The scheme is not one that the downloader takes, which counts as a failed download and not as
  // a bad argument.
  EXPECT_EQ(Fetch(L"ftp://127.0.0.1/x.bin"), plat::E_FAIL);
}

TEST_F(DownloadTest, BodiesCutShortAndTricklesFailAndLeaveNoFileWholeChunkedBodiesPass) {
  // Below 200 bytes a second for 3 s is too slow.
  setenv("QUIL_DOWNLOAD_LOW_SPEED", "200/3", 1);
  ScriptedHttpServer server;
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
  const std::string hundred = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n";
  // Chunk sizes are hexadecimal and a chunk of size 0 ends the body. "nolast" delivers all 11
  // bytes but not that end, "midchunk" promises a (10) bytes and sends 5, and "zz" is no number.
  // "half" stops at 50 of the 100 bytes in its Content-Length. A body counts as complete only when
  // its own framing says so.
  struct Case {
    std::string name;
    ScriptedHttpServer::Reply reply;
    plat::HRESULT result;
    std::string content;  // of the file, when the download succeeds
  } cases[] = {
      {"whole.apk", {chunked, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"}, plat::S_OK,
       "hello world"},
      {"nolast.apk", {chunked, "5\r\nhello\r\n6\r\n world\r\n"}, plat::E_FAIL, ""},
      {"midchunk.apk", {chunked, "a\r\nhello"}, plat::E_FAIL, ""},
      {"badsize.apk", {chunked, "zz\r\nhello\r\n0\r\n\r\n"}, plat::E_FAIL, ""},
      {"half.apk", {hundred, std::string(50, 'h')}, plat::E_FAIL, ""},
      {"trickle.apk", {hundred, std::string(100, 't'), 500}, plat::E_FAIL, ""},
  };
  for (auto& c : cases) server.SetReply("/" + c.name, c.reply);
  for (const auto& c : cases) {
    std::wstring path;
    EXPECT_EQ(Fetch(plat::Utf8ToWide(server.Url("/" + c.name)), 0, nullptr, &path), c.result)
        << c.name;
    if (c.result == plat::S_OK) {
      EXPECT_EQ(ReadFileText(plat::WideToUtf8(path)), c.content) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(plat::WideToUtf8(path))) << c.name;
    }
  }
  // The setting belongs to the process and would slow-check later tests too. No ASSERT stands
  // between setenv and this line, so it is reached even when a case fails.
  unsetenv("QUIL_DOWNLOAD_LOW_SPEED");
}

TEST_F(DownloadTest, AnExistingFileIsTruncatedAndThePathComesBack) {
  // Longer than the new content on purpose: without truncation 4900 of these bytes would remain
  // behind the 100 fetched.
  std::ofstream(target_ / "short.bin") << std::string(5000, 'x');
  std::wstring path;
  ASSERT_EQ(Fetch(Url("/gen/100/short.bin?v=1"), 100, nullptr, &path), plat::S_OK);
  // The query is not part of the file's name.
  EXPECT_EQ(path, Folder() + L"short.bin");
  EXPECT_EQ(ReadFileText(target_ / "short.bin"), storesim::GeneratedContent(0, 100));
}

TEST_F(DownloadTest, CloseDownloadWindowNeedsARunningDownload) {
  EXPECT_FALSE(CDownloadManager::GetInstance()->CloseDownloadWindow(L""));
  EXPECT_FALSE(CDownloadManager::GetInstance()->CloseDownloadWindow(Url("/gen/1/none.bin")));
  // Stopping a name that nobody runs is answered with false, just as for an unknown URL.
  EXPECT_FALSE(CDownloadManager::GetInstance()->StopTransfer(L"task:1"));
}

// A link at the target's name reaches another file: it is never written through, whether it
// was there before the transfer or was swapped in while it ran.
TEST_F(DownloadTest, ALinkAtTheFilesNameIsNeverWrittenThrough) {
  const std::string theirs = target_ / "theirs.txt";
  std::ofstream(theirs) << "their text";
  ASSERT_EQ(symlink(theirs.c_str(), (target_ / "linked.bin").c_str()), 0);
  EXPECT_EQ(Fetch(Url("/gen/1000/linked.bin")), plat::E_FAIL);
  EXPECT_EQ(ReadFileText(theirs), "their text");
  // A failed download normally removes its file, but this link was not made by the transfer and
  // has to stay.
  EXPECT_TRUE(std::filesystem::is_symlink(target_ / "linked.bin"));

  // The transfer's own file is moved away and a link put in its place meanwhile: the body goes
  // into the transfer's file, and the transfer fails, the link and what it names untouched.
  const std::wstring url = Url("/gen/1000000/swapped.bin?sim=hold&key=swap");
  const std::string path = target_ / "swapped.bin";
  // Claimed by the test, so that the transfer's file exists under its name before the transfer
  // starts and can be moved away while it runs.
  const std::shared_ptr<CDownloadFile> file = CDownloadFile::Claim(plat::Utf8ToWide(path));
  ASSERT_NE(file, nullptr);
  auto control = std::make_shared<CDownloadControl>(L"", url, plat::Utf8ToWide(path), nullptr, 0);
  control->SetFile(file);
  auto run = std::async(std::launch::async, [&] {
    std::int64_t bytes = 0;
    return CDownloadManager::GetInstance()->RunDownload(control, &bytes);
  });
  ASSERT_TRUE(WaitForWindow(url));
  // A rename leaves the open descriptor on the same file, so everything written from now on ends
  // up in moved.bin. The wait before it makes sure that the transfer is running, and the hold that
  // it has not finished.
  ASSERT_EQ(rename(path.c_str(), (target_ / "moved.bin").c_str()), 0);
  ASSERT_EQ(symlink(theirs.c_str(), path.c_str()), 0);
  ASSERT_TRUE(sim_.Release("swap"));
  // All bytes arrived, yet the call fails, because the path no longer leads to the file that was
  // written. Success would send the caller to the text behind the link.
  EXPECT_EQ(run.get(), plat::E_FAIL);
  EXPECT_EQ(ReadFileText(theirs), "their text");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(ReadFileText(target_ / "moved.bin") == storesim::GeneratedContent(0, 1000000));
}

// Transfers with names of their own may fetch one URL at once, each into its own file, and
// each is stopped by its name alone; a name runs once at a time.
TEST_F(DownloadTest, NamedTransfersOfOneUrlRunSideBySideAndStopOnlyByTheirNames) {
  const std::wstring url = Url("/gen/1000000/shared.bin?sim=hold&key=shared");
  // Keeps a control together with the future of its run; runs[0] is task:1 and runs[1] is task:2.
  struct Run {
    std::shared_ptr<CDownloadControl> control;
    std::future<plat::HRESULT> result;
  };
  std::vector<Run> runs;
  for (const wchar_t* name : {L"task:1", L"task:2"}) {
    // The name also makes the file name, such as task:1.bin, so the two transfers do not compete
    // for one file.
    auto control = std::make_shared<CDownloadControl>(L"", url, Folder() + name + L".bin", nullptr, 0);
    control->SetTransferName(name);
    // The lambda holds its own shared_ptr to the control, as the loop's variable ends before the
    // transfer does.
    runs.push_back({control, std::async(std::launch::async, [control] {
                      std::int64_t bytes = 0;
                      return CDownloadManager::GetInstance()->RunDownload(control, &bytes);
                    })});
  }
  for (const wchar_t* name : {L"task:1", L"task:2"}) ASSERT_TRUE(WaitForWindow(name));
  // A file of its own, so that the name is the sole reason for the refusal. It is refused before
  // again.bin is created.
  auto again = std::make_shared<CDownloadControl>(L"", url, Folder() + L"again.bin", nullptr, 0);
  again->SetTransferName(L"task:1");
  std::int64_t bytes = 0;
  EXPECT_EQ(CDownloadManager::GetInstance()->RunDownload(again, &bytes), plat::QUIL_E_DOWNLOAD_RUNNING);
  EXPECT_FALSE(std::filesystem::exists(target_ / "again.bin"));
  // The URL finds nothing here, since a transfer with a name is registered under that name
  // instead.
  EXPECT_FALSE(CDownloadManager::GetInstance()->CloseDownloadWindow(url));

  EXPECT_TRUE(CDownloadManager::GetInstance()->StopTransfer(L"task:1"));
  EXPECT_EQ(runs[0].result.get(), plat::ERROR_CANCELLED);
  EXPECT_FALSE(std::filesystem::exists(target_ / "task:1.bin"));
  ASSERT_TRUE(sim_.Release("shared"));
  // The stop reached just the one transfer: the other sits on the same URL and key and completes
  // after the release.
  EXPECT_EQ(runs[1].result.get(), plat::S_OK);
  EXPECT_TRUE(ReadFileText(target_ / "task:2.bin") == storesim::GeneratedContent(0, 1000000));
}

TEST(DownloadHttpsTest, HttpsWorksWithTheTestAuthorityAndFailsWithoutIt) {
  ScopedUserFolders folders;
  TempFolder target;
  // This test needs the simulator with its HTTPS side, so it starts its own and does not use the
  // fixture.
  storesim::StoreSimProcess sim({.https = true});
  ASSERT_TRUE(sim.Running());
  const std::wstring url = plat::Utf8ToWide(sim.HttpsBase() + "/gen/300000/secure.bin");
  std::wstring folder = plat::Utf8ToWide(target.path() + "/");

  // Without this variable the authority that signed the simulator's certificate is unknown, and
  // the connection must fail although the server is there.
  folders.Set("QUIL_CA_FILE", std::nullopt);
  EXPECT_EQ(CDownloadManager::GetInstance()->CreateDownloadControl(&folder, nullptr, L"", url, 0),
            plat::E_FAIL);
  folders.Set("QUIL_CA_FILE", storesim::StoreSimProcess::CertificateFile());
  // The call before replaced the folder with the path of its file, so it has to be set again.
  folder = plat::Utf8ToWide(target.path() + "/");
  EXPECT_EQ(CDownloadManager::GetInstance()->CreateDownloadControl(&folder, nullptr, L"", url, 300000),
            plat::S_OK);
  EXPECT_EQ(ReadFileText(target / "secure.bin"), storesim::GeneratedContent(0, 300000));
}

TEST(DownloadHttpsTest, ARedirectFromHttpsToHttpIsRefusedAndOneToHttpsFollowed) {
  ScopedUserFolders folders;
  TempFolder target;
  folders.Set("QUIL_CA_FILE", storesim::StoreSimProcess::CertificateFile());
  // true makes this server speak HTTPS; the other one is plain HTTP.
  ScriptedHttpServer secure(true);
  ScriptedHttpServer plain;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  plain.SetReply("/plain.bin", {ok, "pl"});
  secure.SetReply("/secure.bin", {ok, "se"});
  secure.SetReply("/down.bin", {"HTTP/1.1 302 Found\r\nLocation: " + plain.Url("/plain.bin") +
                                    "\r\nContent-Length: 0\r\n"});
  // A Location without a host stays on the same server, and so on HTTPS.
  secure.SetReply("/up.bin", {"HTTP/1.1 301 Moved\r\nLocation: /secure.bin\r\n"
                              "Content-Length: 0\r\n"});
  std::wstring folder = plat::Utf8ToWide(target.path() + "/");
  EXPECT_EQ(CDownloadManager::GetInstance()->CreateDownloadControl(
                &folder, nullptr, L"", plat::Utf8ToWide(secure.Url("/down.bin")), 0),
            plat::E_FAIL);
  // Failing is not enough: the refusal must come before the plain server is contacted at all.
  EXPECT_TRUE(plain.Requests().empty());
  folder = plat::Utf8ToWide(target.path() + "/");
  EXPECT_EQ(CDownloadManager::GetInstance()->CreateDownloadControl(
                &folder, nullptr, L"", plat::Utf8ToWide(secure.Url("/up.bin")), 0),
            plat::S_OK);
  // The content is that of the redirect's target, but the file keeps the name from the URL first
  // asked for.
  EXPECT_EQ(ReadFileText(target / "up.bin"), "se");
}

}  // namespace
