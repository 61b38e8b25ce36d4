// Timed runs of the home page on an X display (run it under xvfb-run): from the connected
// event to the phone's model (in the frame's strip), storage and screenshot drawn, and from a
// click on "刷新" to the phone's new picture drawn. The bench holds the services program's
// mutex and plays its worker window: it answers the page's requests with the phone's
// properties, storage and screenshot.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The frame is centred on the 1280 x 1024 screen; its pages start 130 lower.
constexpr int kPageX = (1280 - 980) / 2;
constexpr int kPageY = (1024 - 620) / 2 + 130;
// The model label of the frame's strip ("lab_Model": 300 x 40 below the 90-pixel caption).
constexpr int kModelX = kPageX + 1 + 12 + 36 + 8;
constexpr int kModelY = kPageY - 40;
constexpr int kModelWidth = 300;
constexpr int kModelHeight = 40;
// Inside the page (layout 417): the middle of the phone's screen, the storage text and the
// "刷新" button.
constexpr int kScreenX = kPageX + 140;
constexpr int kScreenY = kPageY + 200;
constexpr int kRefreshX = kPageX + 7 + 40 + 95 + 16 + 47;
constexpr int kRefreshY = kPageY + 42 + 350 + 6 + 15;
constexpr plat::UINT kMsgAnswer = 0xC040;

unsigned long Pixel(::Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

std::vector<unsigned long> Area(::Display* display, int x, int y, int width, int height) {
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

// The services program's worker window on a thread of its own: each request is answered after
// the send that carried it returned.
class ServicesStandIn {
 public:
  explicit ServicesStandIn(std::string screenshot) : screenshot_(std::move(screenshot)) {
    thread_ = std::thread([this] { Run(); });
    while (!ready_) plat::Sleep(1);
  }
  ~ServicesStandIn() {
    plat::PostThreadMessage(thread_id_, plat::WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  static plat::LRESULT Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
    if (message == plat::WM_COPYDATA && lparam) {
      const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
      const std::string bytes(static_cast<const char*>(data->lpData) ? static_cast<const char*>(data->lpData) : "",
                              data->lpData ? data->cbData : 0);
      // The word of a screenshot request rides along: "save" or another.
      const bool save = bytes.find("save") != std::string::npos;
      plat::PostMessage(hwnd, kMsgAnswer, data->dwData, save ? 1 : 0);
      return 1;
    }
    if (message == kMsgAnswer) {
      auto* self = reinterpret_cast<ServicesStandIn*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
      self->Answer(static_cast<plat::DWORD>(wparam), lparam != 0);
      return 0;
    }
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }

  void Answer(plat::DWORD code, bool save) {
    CTaggedMsgBuilder reply;
    if (code == kMsgDeviceProps) {
      reply.Begin(kCmdDeviceProps);
      reply.AddField(kTagResult, 1, "0");
      reply.AddField(kTagModel, 7, "Pixel 7");
    } else if (code == kMsgStorage) {
      const std::string json =
          R"({"result":0,"memo_total":"8589934592","memo_available":"3435973837","sdcard_total":"0","sdcard_available":"0"})";
      reply.Begin(kCmdAgentAnswer);
      reply.AddField(kTagResult, 1, "0");
      reply.AddField(kTagStorageJson, static_cast<std::uint32_t>(json.size()), json.data());
    } else if (code == kMsgScreenshot) {
      const char* word = save ? "save" : "PDAScreenShot";
      reply.Begin(kCmdScreenshot);
      reply.AddField(kTagResult, 1, "0");
      reply.AddField(kTagCapturePath, static_cast<std::uint32_t>(screenshot_.size()), screenshot_.data());
      reply.AddField(kTagCaptureWord, static_cast<std::uint32_t>(std::strlen(word)), word);
      reply.AddField(kTagFramePath, 4, "null");
    } else {
      return;
    }
    SendToGui(code, reply);
  }

  void Run() {
    thread_id_ = plat::GetCurrentThreadId();
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = &ServicesStandIn::Proc;
    window_class.lpszClassName = kWorkerWndClass;
    plat::RegisterClass(&window_class);
    const plat::HWND hwnd = plat::CreateWindowEx(0, kWorkerWndClass, kWorkerWndTitle, 0, 0, 0, 0, 0, nullptr, nullptr,
                                                 nullptr, nullptr);
    plat::SetWindowLongPtr(hwnd, plat::GWLP_USERDATA, reinterpret_cast<plat::LONG_PTR>(this));
    ready_ = true;
    plat::MSG msg;
    while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
    plat::DestroyWindow(hwnd);
  }

  std::string screenshot_;
  std::thread thread_;
  std::atomic<plat::DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
};

class Gui {
 public:
  Gui() {
    for (const char* sub : {"appdata", "registry", "runtime", "program"}) fs::create_directories(folder_ / sub);
    setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
    setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    setenv("QUIL_PROGRAM_DIR", (folder_ / "program").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder_ / "appdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "appdata").c_str(), 1);
    fs::create_symlink(std::string(QUIL_BIN_DIR) + "/Quillmate", folder_ / "program/Quillmate");
    fs::create_directory_symlink(std::string(QUIL_SOURCE_DIR) + "/skin", folder_ / "program/skin");
    fs::copy(std::string(QUIL_SOURCE_DIR) + "/skin/pcskin", folder_ / "program/pcskin", fs::copy_options::recursive);
    fs::copy_file(std::string(QUIL_BIN_DIR) + "/kv.db", folder_ / "program/kv.db");
    std::ofstream(folder_ / "program/endpoints.ini") << "[Endpoints]\nStatistics=http://127.0.0.1:9\n";
    services_mutex_ = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
    SetScreen(0xFF00FF);
    stand_in_ = std::make_unique<ServicesStandIn>(Screenshot());
    plat::PROCESS_INFORMATION info;
    plat::STARTUPINFO startup;
    const std::wstring line = L"\"" + plat::Utf8ToWide(folder_ / "program/Quillmate") + L"\"";
    if (plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info)) {
      plat::CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
    while (process_ && !plat::FindWindow(kUiWndClass, kUiWndTitle)) plat::Sleep(5);
    plat::Sleep(1000);
  }
  ~Gui() {
    if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
      plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
    }
    if (process_) {
      if (plat::WaitForSingleObject(process_, 30000) != plat::WAIT_OBJECT_0) plat::TerminateProcess(process_, 1);
      plat::CloseHandle(process_);
    }
    stand_in_.reset();
    plat::CloseHandle(services_mutex_);
  }
  bool Started() const { return process_ != nullptr; }
  std::string Screenshot() const { return folder_ / "screen.png"; }
  // The phone's screen in one colour (0xRRGGBB), rewritten under the same name.
  void SetScreen(unsigned long colour) const {
    plat::Image picture(360, 640);
    const plat::Rgba rgba{static_cast<plat::BYTE>(colour >> 16), static_cast<plat::BYTE>(colour >> 8),
                          static_cast<plat::BYTE>(colour), 0xFF};
    for (plat::UINT y = 0; y < 640; ++y) {
      for (plat::UINT x = 0; x < 360; ++x) picture.SetPixel(x, y, rgba);
    }
    picture.Save(plat::Utf8ToWide(Screenshot()), plat::ImageFormat::Png);
  }

 private:
  TempFolder folder_;
  plat::HANDLE services_mutex_ = nullptr;
  std::unique_ptr<ServicesStandIn> stand_in_;
  plat::HANDLE process_ = nullptr;
};

void Click(::Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

template <typename Cond>
bool WaitDrawn(Cond cond) {
  const auto start = Clock::now();
  while (!cond()) {
    if (Clock::now() - start > std::chrono::seconds(30)) return false;
    plat::Sleep(1);
  }
  return true;
}

void BM_ConnectedToPhoneDrawn(benchmark::State& state) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  Gui gui;
  if (!gui.Started()) {
    state.SkipWithError("Quillmate did not start");
    XCloseDisplay(display);
    return;
  }
  CTaggedMsgBuilder connected;
  connected.Begin(kCmdConnected);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  CTaggedMsgBuilder gone;
  const auto storage_text = [&] { return Area(display, kPageX + 320, kPageY + 14, 200, 20); };
  const auto model_label = [&] { return Area(display, kModelX, kModelY, kModelWidth, kModelHeight); };
  // Once, untimed: the label as it looks with the model ("已连接 Pixel 7"), when it has settled.
  SendToGui(kMsgUiConnected, connected);
  std::vector<unsigned long> with_model;
  const bool settled = WaitDrawn([&] {
    if (Pixel(display, kScreenX, kScreenY) != 0xFF00FF) return false;
    const auto label = model_label();
    const auto seen = Clock::now();
    while (Clock::now() - seen < std::chrono::milliseconds(500)) {
      if (model_label() != label) return false;
    }
    with_model = label;
    return true;
  });
  if (!settled) {
    state.SkipWithError("the phone was not drawn");
    XCloseDisplay(display);
    return;
  }
  for (auto _ : state) {
    SendToGui(kMsgDeviceGone, gone);
    if (!WaitDrawn([&] { return Pixel(display, kScreenX, kScreenY) != 0xFF00FF && model_label() != with_model; })) {
      state.SkipWithError("the phone did not go");
      break;
    }
    const auto storage_before = storage_text();
    const auto start = Clock::now();
    SendToGui(kMsgUiConnected, connected);
    const bool drawn = WaitDrawn([&] {
      return Pixel(display, kScreenX, kScreenY) == 0xFF00FF && storage_text() != storage_before &&
             model_label() == with_model;
    });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!drawn) {
      state.SkipWithError("the phone was not drawn");
      break;
    }
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_ConnectedToPhoneDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RefreshClickToNewPictureDrawn(benchmark::State& state) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  Gui gui;
  CTaggedMsgBuilder connected;
  connected.Begin(kCmdConnected);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  SendToGui(kMsgUiConnected, connected);
  unsigned long colour = 0xFF00FF;
  if (!gui.Started() || !WaitDrawn([&] { return Pixel(display, kScreenX, kScreenY) == colour; })) {
    state.SkipWithError("the phone was not drawn");
    XCloseDisplay(display);
    return;
  }
  for (auto _ : state) {
    colour = colour == 0xFF00FF ? 0x00FFFF : 0xFF00FF;
    gui.SetScreen(colour);
    const auto start = Clock::now();
    Click(display, kRefreshX, kRefreshY);
    const bool drawn = WaitDrawn([&] { return Pixel(display, kScreenX, kScreenY) == colour; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!drawn) {
      state.SkipWithError("the new picture was not drawn");
      break;
    }
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_RefreshClickToNewPictureDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
