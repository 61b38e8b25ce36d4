// Timed runs of the GUI on an X display (run it under xvfb-run): from starting Quillmate to its
// frame on the screen, and from the connected event to the phone's model drawn on the frame.
// The bench holds the services program's mutex and sends the services program's messages.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ipc/tagged_msg.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "shell/dialogs/small_dialogs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// The frame is centred on the screen; the top bar's colour and the model label's place in it.
constexpr int kFrameX = (kScreenWidth - 980) / 2;
constexpr int kFrameY = (kScreenHeight - 620) / 2;
constexpr unsigned long kTopBar = 0x2D8CF0;

// Pixels of a screen rectangle.
std::vector<unsigned long> Grab(::Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (!image) return pixels;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) pixels.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return pixels;
}

std::vector<unsigned long> ModelLabel(::Display* display) { return Grab(display, kFrameX + 50, kFrameY + 92, 300, 36); }

class Folders {
 public:
  Folders() {
    for (const char* sub : {"appdata", "registry", "runtime", "program"}) fs::create_directories(folder_ / sub);
    setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
    setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    setenv("QUIL_PROGRAM_DIR", (folder_ / "program").c_str(), 1);
    // The desktop files the .apk association writes.
    setenv("XDG_DATA_HOME", (folder_ / "appdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "appdata").c_str(), 1);
    fs::create_symlink(std::string(QUIL_BIN_DIR) + "/Quillmate", folder_ / "program/Quillmate");
    fs::create_directory_symlink(std::string(QUIL_SOURCE_DIR) + "/skin", folder_ / "program/skin");
    fs::copy_file(std::string(QUIL_BIN_DIR) + "/kv.db", folder_ / "program/kv.db");
    std::ofstream(folder_ / "program/endpoints.ini") << "[Endpoints]\nStatistics=http://127.0.0.1:9\n";
    services_ = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
  }
  ~Folders() { plat::CloseHandle(services_); }
  std::wstring Program() const { return plat::Utf8ToWide(folder_ / "program/Quillmate"); }

 private:
  TempFolder folder_;
  plat::HANDLE services_ = nullptr;
};

plat::HANDLE StartGui(const Folders& folders) {
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  if (!plat::CreateProcess(nullptr, (L"\"" + folders.Program() + L"\"").c_str(), plat::FALSE, 0, &startup, &info)) {
    return nullptr;
  }
  plat::CloseHandle(info.hThread);
  return info.hProcess;
}

void QuitGui(plat::HANDLE process) {
  if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
    plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
  }
  if (plat::WaitForSingleObject(process, 30000) != plat::WAIT_OBJECT_0) plat::TerminateProcess(process, 1);
  plat::CloseHandle(process);
}

void SendToGui(plat::DWORD code, const CTaggedMsgBuilder& message) {
  const plat::HWND ipc = plat::FindWindow(kUiWndClass, kUiWndTitle);
  plat::COPYDATASTRUCT data;
  data.dwData = code;
  data.cbData = message.Size();
  data.lpData = const_cast<unsigned char*>(message.Data());
  plat::DWORD_PTR result = 0;
  plat::SendMessageTimeout(ipc, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data), plat::SMTO_NORMAL,
                           3000, &result);
}

void BM_StartToFrameDrawn(benchmark::State& state) {
  Folders folders;
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    const plat::HANDLE gui = StartGui(folders);
    bool drawn = false;
    while (!drawn && Clock::now() - start < std::chrono::seconds(60)) {
      drawn = Grab(display, kFrameX + 400, kFrameY + 20, 1, 1) == std::vector<unsigned long>{kTopBar};
      if (!drawn) plat::Sleep(1);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!drawn) state.SkipWithError("the frame was not drawn");
    QuitGui(gui);
    // The screen is cleared before the next start.
    while (Grab(display, kFrameX + 400, kFrameY + 20, 1, 1) == std::vector<unsigned long>{kTopBar}) plat::Sleep(5);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_StartToFrameDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ConnectedToModelDrawn(benchmark::State& state) {
  Folders folders;
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  const plat::HANDLE gui = StartGui(folders);
  while (!plat::FindWindow(kUiWndClass, kUiWndTitle)) plat::Sleep(5);
  plat::Sleep(500);
  CTaggedMsgBuilder connected;
  connected.Begin(302);
  connected.AddField(265, 1, "0");
  CTaggedMsgBuilder props;
  props.Begin(29);
  props.AddField(14, 1, "0");
  props.AddField(32, 7, "Pixel 7");
  CTaggedMsgBuilder gone;
  for (auto _ : state) {
    // The phone goes; the label shows no phone again.
    SendToGui(1, gone);
    plat::Sleep(300);
    const auto before = ModelLabel(display);
    const auto start = Clock::now();
    SendToGui(0x2401, connected);
    SendToGui(0x7402, props);
    while (ModelLabel(display) == before && Clock::now() - start < std::chrono::seconds(30)) plat::Sleep(1);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  QuitGui(gui);
  XCloseDisplay(display);
}
BENCHMARK(BM_ConnectedToModelDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
