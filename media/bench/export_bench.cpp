// A 1 GiB phone file exported to the PC two ways in one run, from the same simulated phone:
// through the transfer dialog (its export request 0x7C00 to the real QuilmServices, which pulls
// the file through the phone agent behind Debian's adb and reports its progress 0x7C06 to the
// GUI's real IPC window, which hands it to the dialog), and with a plain `adb pull` of the same
// file; and a 1 GiB PC file imported to the phone the same two ways (0x7C01, `adb push`). Each
// iteration's copy is checked and removed; the phone's file is written in pieces. Beside the
// times, the CPU seconds per GiB of the services program and of the adb client: what each
// costs of its own, whatever the simulated phone costs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "media/dialogs/file_mgr_dialog.h"
#include "media/pages/file_manager_base.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/tests/support/bench_run.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/tests/support/services_program.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/shell_defs.h"
#include "tools/phonesim/usb_sandbox.h"
#include "ui/base/skin.h"
#include "ui/core/control.h"
#include "ui/core/progress.h"
#include "ui/testing/test_driver.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kSerial[] = "EXPORT01";
constexpr std::uint64_t kFileBytes = std::uint64_t{1} << 30;
constexpr char kPhonePath[] = "/sdcard/Movies/one_gib.mp4";
// Where the phone's agent and `adb push` put an imported file.
constexpr char kPushedName[] = "one_gib_pc.mp4";
constexpr char kPushedPhonePath[] = "/sdcard/Download/one_gib_pc.mp4";
// Exported once before the timed runs: the services finish setting up the phone's agent after
// the connected event, and the first request waits for that.
constexpr char kWarmUpPath[] = "/sdcard/Movies/warm_up.mp4";
constexpr std::uint64_t kWarmUpBytes = 4096;
constexpr std::chrono::milliseconds kConnectWait = std::chrono::minutes(3);
constexpr std::chrono::milliseconds kTransferWait = std::chrono::minutes(10);

const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// The main frame as the GUI's IPC window sees it: it only notes the connected event.
bool g_connected = false;

plat::LRESULT FrameProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message == kMsgConnected) {
    delete[] reinterpret_cast<unsigned char*>(lparam);
    g_connected = true;
    return 0;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// CPU seconds (user and system) a running process has used so far.
double CpuSecondsOf(plat::DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process's children that ended and were waited for.
double EndedChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs this thread's messages until done holds or the wait is over; whether it held.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  return WaitUntil(
      [&] {
        ui::testing::PumpMessages();
        return done();
      },
      static_cast<int>(wait.count()));
}

// The phone with its file, plugged into a simulated USB port and connected to the real services
// program; this process is the GUI: its IPC window on "UIIOThread", its frame and the dialog on
// the main thread.
class ExportRun {
 public:
  ExportRun() {
    if (!phone_.started()) return;
    const std::string bin = QUIL_TEST_BIN_DIR;
    const std::string program = phone_.folder() / "program";
    PrepareProgramFolder(program, bin);
    for (const char* file : {"adb", "DaskConnectAssistant.apk", "appcenter4android_702876.apk"}) {
      fs::create_symlink(bin + "/" + file, program + "/" + file);
    }
    const std::string home = phone_.folder() / "home";
    fs::create_directories(home + "/.android");
    setenv("HOME", home.c_str(), 1);
    setenv("QUIL_MONITOR_PASS_MS", "50", 1);
    setenv("QUIL_FLOW_PAUSE_MS", "20", 1);
    out_ = phone_.folder() / "out";
    fs::create_directories(out_);
    pc_file_ = phone_.folder() / (std::string("pc/") + kPushedName);
    fs::create_directories(fs::path(pc_file_).parent_path());
    {
      std::ofstream pc(pc_file_, std::ios::binary);
      const std::string mib(1 << 20, 'i');
      for (std::uint64_t written = 0; written < kFileBytes; written += mib.size()) pc << mib;
    }
    phone_.AddPhone(kSerial);
    phone_.WritePhoneFile(kSerial, "props", "ro.build.version.release=13\nro.product.model=Pixel 7\nsys.boot_completed=1\n");
    phone_.WriteFilledPhoneFile(kSerial, std::string("fs") + kPhonePath, kFileBytes, 'v');
    phone_.WriteFilledPhoneFile(kSerial, std::string("fs") + kWarmUpPath, kWarmUpBytes, 'w');
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");

    gui_mutex_ = plat::CreateMutex(nullptr, plat::FALSE, kSingleInstanceMutex);
    plat::WNDCLASS frame_class;
    frame_class.lpfnWndProc = &FrameProc;
    frame_class.lpszClassName = kMainFrameClass;
    plat::RegisterClass(&frame_class);
    frame_ = plat::CreateWindowEx(0, kMainFrameClass, kMainFrameTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr);
    ipc_thread_ = plat::CreateThread(&UIIOThreadProc, nullptr, &ipc_thread_id_);
    if (!PumpUntil([] { return GetUIIpcNode()->ipc_window.load() != nullptr; }, kConnectWait)) return;

    services_ = StartServicesProgram(bin, &services_pid_);
    worker_ = services_ ? WaitForWorkerWindow() : nullptr;
    if (worker_ == nullptr) return;
    sandbox_.tree().AddRootHub(1, 4);
    sandbox_.tree().Plug("usb1", 2, phonesim::AndroidPhone(0x18D1, 0x4EE7, kSerial));
    plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
    if (!PumpUntil([] { return g_connected; }, kConnectWait)) return;
    double seconds = 0;
    ready_ = ExportThroughDialog(kWarmUpPath, &seconds) && TakeWholeCopy(kWarmUpBytes);
  }

  ~ExportRun() {
    if (services_) CloseServicesProgram(worker_, services_, 60000);
    if (const plat::HWND ipc = GetUIIpcNode()->ipc_window.load()) plat::PostMessage(ipc, plat::WM_CLOSE, 0, 0);
    if (ipc_thread_) {
      plat::WaitForSingleObject(ipc_thread_, 30000);
      plat::CloseHandle(ipc_thread_);
    }
    if (frame_) plat::DestroyWindow(frame_);
    if (gui_mutex_) plat::CloseHandle(gui_mutex_);
  }

  bool ready() const { return ready_; }
  const std::string& out() const { return out_; }

  // One export through the dialog, from its request to its result shown, and to its bar's first
  // step (the wait before the first piece came, and one percent of the file); false when it
  // did not end with the file exported.
  bool ExportThroughDialog(const char* phone_path, double* seconds, double* first_percent_seconds = nullptr) {
    return ThroughDialog(plat::Utf8ToWide(phone_path), true, seconds, first_percent_seconds);
  }
  // One import of the PC file through the dialog; false when it did not arrive.
  bool ImportThroughDialog(double* seconds) { return ThroughDialog(plat::Utf8ToWide(pc_file_), false, seconds); }

  // The services program's CPU seconds so far.
  double ServicesCpuSeconds() const { return CpuSecondsOf(services_pid_); }

  // One plain `adb pull` of the same file; false when it failed.
  bool PullWithAdb(const std::string& target, double* seconds) {
    return RunAdb(L"pull " + plat::Utf8ToWide(kPhonePath) + L" \"" + plat::Utf8ToWide(target) + L"\"", seconds);
  }
  // One plain `adb push` of the PC file to where an import puts it.
  bool PushWithAdb(double* seconds) {
    return RunAdb(L"push \"" + plat::Utf8ToWide(pc_file_) + L"\" " + plat::Utf8ToWide(kPushedPhonePath), seconds);
  }

  // The one file a run left in the PC folder: whole, then removed.
  bool TakeWholeCopy(std::uint64_t bytes) {
    bool whole = false;
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(out_)) {
      ++files;
      whole = entry.is_regular_file() && entry.file_size() == bytes;
      fs::remove(entry.path());
    }
    return files == 1 && whole;
  }

  // The file an import or push left on the phone: whole, then removed.
  bool TakeWholePushedFile() {
    const fs::path pushed = fs::path(phone_.state()) / "phones" / kSerial / "fs/sdcard/Download" / kPushedName;
    std::error_code error;
    const bool whole = fs::file_size(pushed, error) == kFileBytes && !error;
    fs::remove(pushed, error);
    return whole;
  }

 private:
  bool ThroughDialog(const std::wstring& file, bool is_export, double* seconds, double* first_percent_seconds = nullptr) {
    auto* dialog = new CFileMgrDialog;  // deletes itself with its window
    const plat::HWND hwnd = dialog->CreateForFiles(nullptr, {file}, is_export ? plat::Utf8ToWide(out_ + "/") : L"");
    if (hwnd == nullptr) return false;
    ui::CControlUI* tip = dialog->PaintManager().FindControl(L"lbl_dotip");
    auto* bar = static_cast<ui::CProgressUI*>(dialog->PaintManager().FindControl(L"prog_fileio"));
    const int code = is_export ? kTransferExportVideo : kTransferImportVideo;
    const std::wstring done = CFileMgrDialog::ResultText(code, 1, is_export);
    const std::wstring failed = CFileMgrDialog::ResultText(code, 0, is_export);
    const auto start = Clock::now();
    if (is_export) {
      dialog->StartExport(code);
    } else {
      dialog->StartImport(code);
    }
    const bool ended = PumpUntil(
        [&] {
          if (first_percent_seconds && *first_percent_seconds == 0 && bar->GetValue() >= 1) {
            *first_percent_seconds = std::chrono::duration<double>(Clock::now() - start).count();
          }
          return tip->GetText() == done || tip->GetText() == failed;
        },
        kTransferWait);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool moved = ended && tip->GetText() == done;
    plat::DestroyWindow(hwnd);
    ui::testing::PumpMessages();
    return moved;
  }

  bool RunAdb(const std::wstring& command, double* seconds) {
    const std::wstring line = L"\"" + plat::Utf8ToWide(QUIL_TEST_BIN_DIR "/adb/kvadb") + L"\" -s " +
                              plat::Utf8ToWide(kSerial) + L" " + command;
    plat::STARTUPINFO startup;
    startup.dwFlags = plat::STARTF_USESTDHANDLES;  // its output goes nowhere
    plat::PROCESS_INFORMATION info;
    const auto start = Clock::now();
    if (!plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info)) return false;
    plat::CloseHandle(info.hThread);
    const bool ended = plat::WaitForSingleObject(
                           info.hProcess, static_cast<plat::DWORD>(kTransferWait.count())) ==
                       plat::WAIT_OBJECT_0;
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    plat::DWORD code = 1;
    if (ended) {
      plat::GetExitCodeProcess(info.hProcess, &code);
    } else {
      plat::TerminateProcess(info.hProcess, 1);
    }
    plat::CloseHandle(info.hProcess);
    return code == 0;
  }

  AgentPortChoice ports_{false};
  PhoneSim phone_;
  phonesim::UsbSandbox sandbox_;
  std::string out_;
  std::string pc_file_;
  plat::DWORD services_pid_ = 0;
  plat::HANDLE gui_mutex_ = nullptr;
  plat::HWND frame_ = nullptr;
  plat::HANDLE ipc_thread_ = nullptr;
  plat::DWORD ipc_thread_id_ = 0;
  plat::HANDLE services_ = nullptr;
  plat::HWND worker_ = nullptr;
  bool ready_ = false;
};

constexpr double kGiB = static_cast<double>(kFileBytes) / (1u << 30);

void BM_ExportOneGiBThroughTheDialog(benchmark::State& state) {
  ExportRun& run = BenchRunOf<ExportRun>();
  double first_percent_seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    double seconds = 0;
    double first_percent = 0;
    const double cpu_before = run.ServicesCpuSeconds();
    if (!run.ExportThroughDialog(kPhonePath, &seconds, &first_percent) || !run.TakeWholeCopy(kFileBytes)) {
      state.SkipWithError("the export did not bring the whole file");
      break;
    }
    cpu += run.ServicesCpuSeconds() - cpu_before;
    state.SetIterationTime(seconds);
    first_percent_seconds += first_percent;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  state.counters["first_percent_ms"] =
      benchmark::Counter(first_percent_seconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["services_cpu_s_per_gib"] = benchmark::Counter(cpu / kGiB, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExportOneGiBThroughTheDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainAdbPullOfOneGiB(benchmark::State& state) {
  ExportRun& run = BenchRunOf<ExportRun>();
  double cpu = 0;
  for (auto _ : state) {
    double seconds = 0;
    const double cpu_before = EndedChildrenCpuSeconds();
    if (!run.PullWithAdb(run.out() + "/pulled.mp4", &seconds) || !run.TakeWholeCopy(kFileBytes)) {
      state.SkipWithError("adb pull did not bring the whole file");
      break;
    }
    cpu += EndedChildrenCpuSeconds() - cpu_before;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  state.counters["adb_cpu_s_per_gib"] = benchmark::Counter(cpu / kGiB, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainAdbPullOfOneGiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportOneGiBThroughTheDialog(benchmark::State& state) {
  ExportRun& run = BenchRunOf<ExportRun>();
  double cpu = 0;
  for (auto _ : state) {
    double seconds = 0;
    const double cpu_before = run.ServicesCpuSeconds();
    if (!run.ImportThroughDialog(&seconds) || !run.TakeWholePushedFile()) {
      state.SkipWithError("the import did not bring the whole file");
      break;
    }
    cpu += run.ServicesCpuSeconds() - cpu_before;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  state.counters["services_cpu_s_per_gib"] = benchmark::Counter(cpu / kGiB, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportOneGiBThroughTheDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainAdbPushOfOneGiB(benchmark::State& state) {
  ExportRun& run = BenchRunOf<ExportRun>();
  double cpu = 0;
  for (auto _ : state) {
    double seconds = 0;
    const double cpu_before = EndedChildrenCpuSeconds();
    if (!run.PushWithAdb(&seconds) || !run.TakeWholePushedFile()) {
      state.SkipWithError("adb push did not bring the whole file");
      break;
    }
    cpu += EndedChildrenCpuSeconds() - cpu_before;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  state.counters["adb_cpu_s_per_gib"] = benchmark::Counter(cpu / kGiB, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainAdbPushOfOneGiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks<ExportRun>(argc, argv, "the simulated phone did not connect to QuilmServices, or its first export failed");
}
