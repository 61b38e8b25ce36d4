// The resident memory of Quillmate on an X display (scripts/bench.sh runs it on an X server of its
// own), beside that of a plain WebKitGTK window showing the same store page in the same run.
// Quillmate is measured with its frame drawn, with the software tab's store page painted, and
// with 20,000 camera photos in the picture grid; each figure once the memory has settled. The
// bench holds the services program's mutex and plays its worker window: it answers the media
// lists, and storesim serves the store. Counters in MB: a process's own RSS and PSS (from
// /proc/<pid>/smaps_rollup), and the same summed over the processes it started (WebKit's web
// and network processes); the ratios are Quillmate's over the plain window's (PSS shares out the
// pages of libraries other programs of the machine map too: read it beside RSS).
#include <benchmark/benchmark.h>
// The media lists first: X11's macros would rename their fields.
#include "media/bench/support/media_tabs_bench.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/thumb_path.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/process/process.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "shell/bench/support/gui_on_display.h"
#include "tools/storesim/store_sim_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPhotos = 20000;
constexpr auto kWait = std::chrono::seconds(120);
// The frame (980 x 620) is centred on the 1280 x 1024 screen; its pages start 130 lower.
constexpr int kFrameLeft = (1280 - 980) / 2;
constexpr int kFrameTop = (1024 - 620) / 2;
constexpr int kPageTop = kFrameTop + 130;
constexpr unsigned long kTopBar = 0x2D8CF0;
// The frame's tabs ("软件", "应用管理") and the app manager's "相机照片" tab, from their layouts.
constexpr int kTabsY = kFrameTop + 65;
constexpr int kSoftTabX = kFrameLeft + 326;
constexpr int kManagerTabX = kFrameLeft + 510;
constexpr int kCameraTabX = kFrameLeft + 372;
constexpr int kCameraTabY = kPageTop + 23;
// Every thumbnail is one colour, which the grid's tiles show.
constexpr plat::Rgba kThumbColour{0xFF, 0x00, 0xFF, 0xFF};
constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";

struct Memory {
  double rss_mb = 0;
  double pss_mb = 0;
};

// A process's RSS and PSS; zero when it is gone.
Memory ProcessMemory(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory memory;
  std::string line;
  // After the line of the mapping's range: "Rss:   1234 kB" and the like.
  while (std::getline(rollup, line)) {
    std::istringstream fields(line);
    std::string key;
    long long kb = 0;
    if (!(fields >> key >> kb)) continue;
    if (key == "Rss:") memory.rss_mb = static_cast<double>(kb) / 1024;
    if (key == "Pss:") memory.pss_mb = static_cast<double>(kb) / 1024;
  }
  return memory;
}

// The processes pid started, and theirs, from the parents /proc names.
std::vector<int> Descendants(int pid) {
  std::multimap<int, int> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const int child = std::atoi(entry->d_name);
      if (child <= 0) continue;
      std::ifstream stat_file("/proc/" + std::to_string(child) + "/stat");
      std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
      // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
      const auto name_end = stat.rfind(')');
      if (name_end == std::string::npos) continue;
      std::istringstream rest(stat.substr(name_end + 1));
      std::string state;
      int parent = 0;
      if (rest >> state >> parent) children.emplace(parent, child);
    }
    closedir(proc);
  }
  std::vector<int> found;
  std::vector<int> next{pid};
  while (!next.empty()) {
    const int parent = next.back();
    next.pop_back();
    const auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      found.push_back(it->second);
      next.push_back(it->second);
    }
  }
  return found;
}

struct TreeMemory {
  Memory own;
  Memory started;  // the processes it started
  double TotalRss() const { return own.rss_mb + started.rss_mb; }
  double TotalPss() const { return own.pss_mb + started.pss_mb; }
};

TreeMemory ReadTree(int pid) {
  TreeMemory tree;
  tree.own = ProcessMemory(pid);
  for (const int child : Descendants(pid)) {
    const Memory memory = ProcessMemory(child);
    tree.started.rss_mb += memory.rss_mb;
    tree.started.pss_mb += memory.pss_mb;
  }
  return tree;
}

// The tree's memory once it has settled: two readings a second apart within 1 MB of each
// other (at most 30 s).
TreeMemory SettledTree(int pid) {
  TreeMemory last = ReadTree(pid);
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    plat::Sleep(1000);
    const TreeMemory now = ReadTree(pid);
    const bool settled = std::abs(now.TotalRss() - last.TotalRss()) < 1.0;
    last = now;
    if (settled) break;
  }
  return last;
}

template <typename Cond>
bool WaitFor(Cond cond) {
  const auto end = Clock::now() + kWait;
  while (!cond()) {
    if (Clock::now() > end) return false;
    plat::Sleep(20);
  }
  return true;
}

void Click(::Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// Clicks until shown holds, again every 10 s: a click before the window was laid out goes
// nowhere, and one more click on a store tab would load its page again.
template <typename Clicks, typename Cond>
bool ClickUntil(Clicks clicks, Cond shown) {
  const auto end = Clock::now() + kWait;
  while (Clock::now() < end) {
    clicks();
    const auto again = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < again) {
      if (shown()) return true;
      plat::Sleep(20);
    }
  }
  return false;
}

bool ThumbnailShown(::Display* display) {
  for (const unsigned long pixel : ScreenArea(display, kFrameLeft, kPageTop + 60, 980, 200)) {
    if ((pixel >> 16) > 0xF0 && ((pixel >> 8) & 0xFF) < 0x10 && (pixel & 0xFF) > 0xF0) return true;
  }
  return false;
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The plain window on the store page, loaded; its memory settled.
bool MeasurePeer(const std::string& url, TreeMemory* memory) {
  const TempFolder folder;
  const fs::path loaded = folder / "loaded";
  const std::wstring line = L"\"" + plat::Utf8ToWide(QUIL_TEST_BIN_DIR "/plain_web_window") + L"\" \"" +
                            plat::Utf8ToWide(url) + L"\" \"" + plat::Utf8ToWide(loaded.string()) + L"\"";
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  if (!plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info)) return false;
  plat::CloseHandle(info.hThread);
  const bool shown = WaitFor([&] { return fs::exists(loaded); });
  if (shown) *memory = SettledTree(static_cast<int>(info.dwProcessId));
  plat::TerminateProcess(info.hProcess, 0);
  plat::WaitForSingleObject(info.hProcess, 30000);
  plat::CloseHandle(info.hProcess);
  return shown;
}

// The photos' thumbnails, on the PC already (in the folder of the phone with no serial, which
// is the one the bench plays).
void WriteThumbnails() {
  plat::Image thumb(160, 120);
  for (plat::UINT y = 0; y < 120; ++y) {
    for (plat::UINT x = 0; x < 160; ++x) thumb.SetPixel(x, y, kThumbColour);
  }
  const std::wstring folder = ThumbFolderOfDevice(L"");
  for (int id = 1; id <= kPhotos; ++id) thumb.Save(ThumbFilePath(folder, id), plat::ImageFormat::Jpeg);
}

void SetCounters(benchmark::State& state, const std::string& name, const TreeMemory& memory, const TreeMemory& peer) {
  state.counters[name + "_rss_MB"] = memory.own.rss_mb;
  state.counters[name + "_pss_MB"] = memory.own.pss_mb;
  state.counters[name + "_web_rss_MB"] = memory.started.rss_mb;
  state.counters[name + "_web_pss_MB"] = memory.started.pss_mb;
  state.counters[name + "_rss_ratio"] = memory.own.rss_mb / peer.own.rss_mb;
  state.counters[name + "_total_rss_ratio"] = memory.TotalRss() / peer.TotalRss();
  state.counters[name + "_total_pss_ratio"] = memory.TotalPss() / peer.TotalPss();
}

void BM_ResidentMemory(benchmark::State& state) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (scripts/bench.sh gives it one)");
    return;
  }
  const storesim::StoreSimProcess store;
  GuiFolders folders(true);
  const std::string web = store.HttpBase();
  std::ofstream(folders.folder() / "program/endpoints.ini")
      << "[Endpoints]\nStoreWeb=" << web << "\nMarketplace=" << web << "/market\nStatistics=http://127.0.0.1:9\n"
      << "StatisticsConfig=http://127.0.0.1:9\nUpdateCheck=http://127.0.0.1:9\nIdentify=http://127.0.0.1:9\n";
  // The trace log tells when the store page painted.
  CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
  const fs::path log = folders.folder() / "appdata/temp/sample.log";
  WriteThumbnails();
  const MediaTabsBench::Lists lists{BenchListJson(kPhotos, "DCIM", 86400000LL), BenchListJson(0, "Pictures", 1),
                                    BenchListJson(0, "Music", 1), BenchListJson(0, "Movies", 1)};
  const WindowStandIn services(kWorkerWndClass, kWorkerWndTitle, [&lists](plat::DWORD code, const std::string& bytes) {
    CTaggedMsgBuilder reply;
    if (code == kMsgMediaList && BenchListReply(bytes, lists, &reply)) SendToGui(kMsgMediaList, reply);
    return plat::LRESULT{1};
  });
  const std::string page = web + "/v2/frame.htm?type=soft";

  for (auto _ : state) {
    TreeMemory peer;
    if (!store.Running() || !MeasurePeer(page, &peer)) {
      state.SkipWithError("storesim or the plain window did not show the store page");
      break;
    }
    fs::remove(log);
    const plat::HANDLE gui = StartGui(folders);
    const int pid = static_cast<int>(plat::GetProcessId(gui));
    if (!WaitFor([&] { return ScreenPixel(display, kFrameLeft + 400, kFrameTop + 20) == kTopBar; })) {
      state.SkipWithError("the frame was not drawn");
      QuitGui(gui);
      break;
    }
    const TreeMemory started = SettledTree(pid);

    const std::size_t before = ReadText(log).size();
    const bool painted = ClickUntil([&] { Click(display, kSoftTabX, kTabsY); },
                                    [&] { return ReadText(log).find("title=[store painted]", before) != std::string::npos; });
    const TreeMemory store_shown = SettledTree(pid);

    CTaggedMsgBuilder connected;
    connected.Begin(kCmdConnected);
    connected.AddField(kTagUnfinishedTasks, 1, "0");
    SendToGui(kMsgConnected, connected);
    const bool grid = painted && ClickUntil(
                                     [&] {
                                       Click(display, kManagerTabX, kTabsY);
                                       plat::Sleep(500);
                                       Click(display, kCameraTabX, kCameraTabY);
                                     },
                                     [&] { return ThumbnailShown(display); });
    const TreeMemory grid_shown = SettledTree(pid);
    QuitGui(gui);
    if (!painted || !grid) {
      state.SkipWithError(painted ? "the grid showed no thumbnail" : "the store page was not painted");
      break;
    }
    state.counters["peer_rss_MB"] = peer.own.rss_mb;
    state.counters["peer_pss_MB"] = peer.own.pss_mb;
    state.counters["peer_web_rss_MB"] = peer.started.rss_mb;
    state.counters["peer_web_pss_MB"] = peer.started.pss_mb;
    SetCounters(state, "start", started, peer);
    SetCounters(state, "store", store_shown, peer);
    SetCounters(state, "grid20k", grid_shown, peer);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
