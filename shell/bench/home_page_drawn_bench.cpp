// Timed runs of the home page on an X display (scripts/bench.sh runs it on an X server of its
// own): from the connected event to the phone's model (in the frame's strip), storage and
// screenshot drawn, and from a click on "刷新" to the phone's new picture drawn. The bench
// holds the services program's mutex and plays its worker window: it answers the page's
// requests with the phone's properties, storage and screenshot.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/bench/support/gui_on_display.h"
#include "shell/shell_defs.h"

using Clock = std::chrono::steady_clock;

namespace {

// The frame is centred on the 1280 x 1024 screen; its pages start 130 lower.
constexpr int kPageX = (1280 - 980) / 2;
// Gives 202 + 130 = 332, with kPageX at 150. The places below are built on these two, so a new
// frame or screen size is entered here.
constexpr int kPageY = (1024 - 620) / 2 + 130;
// The model label of the frame's strip ("lab_Model": 300 x 40 below the 90-pixel caption).
constexpr int kModelX = kPageX + 1 + 12 + 36 + 8;
// 332 - 40 = 292, which is also the frame's top at 202 plus the 90-pixel caption.
constexpr int kModelY = kPageY - 40;
constexpr int kModelWidth = 300;
constexpr int kModelHeight = 40;
// Inside the page (layout 417): the middle of the phone's screen, the storage text and the
// "刷新" button.
constexpr int kScreenX = kPageX + 140;
// The one pixel at (290, 532) can stand for the whole picture because SetScreen fills it with a
// single colour.
constexpr int kScreenY = kPageY + 200;
constexpr int kRefreshX = kPageX + 7 + 40 + 95 + 16 + 47;
// The sums add up the layout's offsets to a point inside the button: x is 355 and y is 745.
constexpr int kRefreshY = kPageY + 42 + 350 + 6 + 15;
constexpr plat::UINT kMsgAnswer = 0xC040;

// The services program's worker window on a thread of its own: each request is answered after
// the send that carried it returned.
class ServicesStandIn {
 public:
  // The constructor returns only when the window is up, so a GUI started afterwards can find it
  // and the destructor has a thread id to post to.
  explicit ServicesStandIn(std::string screenshot) : screenshot_(std::move(screenshot)) {
    thread_ = std::thread([this] { Run(); });
    while (!ready_) plat::Sleep(1);
  }
  // WM_QUIT ends the message loop, and Run then destroys the window on the thread that made it, as
  // the system requires. The join keeps this object alive until Run is done with it.
  ~ServicesStandIn() {
    plat::PostThreadMessage(thread_id_, plat::WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  static plat::LRESULT Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
    if (message == plat::WM_COPYDATA && lparam) {
      const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
      // The sender's bytes are valid only during this call, so they are searched now and just a
      // flag is kept. A null lpData is read as empty text.
      const std::string bytes(static_cast<const char*>(data->lpData) ? static_cast<const char*>(data->lpData) : "",
                              data->lpData ? data->cbData : 0);
      // The word of a screenshot request rides along: "save" or another.
      const bool save = bytes.find("save") != std::string::npos;
      // Answering right here would send to a GUI that is still held in its own send. The request's
      // code goes along in wparam and the flag in lparam.
      plat::PostMessage(hwnd, kMsgAnswer, data->dwData, save ? 1 : 0);
      return 1;
    }
    if (message == kMsgAnswer) {
      // Run sets this pointer before ready_, and the GUI starts after that, so it is in place for
      // the GUI's first request.
      auto* self = reinterpret_cast<ServicesStandIn*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
      self->Answer(static_cast<plat::DWORD>(wparam), lparam != 0);
      return 0;
    }
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }

  // The reply goes out under the same code as the request; a code without a branch gets no reply.
  void Answer(plat::DWORD code, bool save) {
    CTaggedMsgBuilder reply;
    if (code == kMsgDeviceProps) {
      reply.Begin(kCmdDeviceProps);
      reply.AddField(kTagResult, 1, "0");
      // The number is the length of the text in bytes and has to change with it: "Pixel 7" has 7.
      reply.AddField(kTagModel, 7, "Pixel 7");
    } else if (code == kMsgStorage) {
      // 8589934592 bytes are 8 GiB, of which 3.2 GiB are free; the card's zeros stand for a phone
      // without one.
      const std::string json =
          R"({"result":0,"memo_total":"8589934592","memo_available":"3435973837","sdcard_total":"0","sdcard_available":"0"})";
      reply.Begin(kCmdAgentAnswer);
      reply.AddField(kTagResult, 1, "0");
      reply.AddText(kTagStorageJson, json);
    } else if (code == kMsgScreenshot) {
      // Only the flag came through the posted message, so the request's word is rebuilt from it.
      const char* word = save ? "save" : "PDAScreenShot";
      reply.Begin(kCmdScreenshot);
      reply.AddField(kTagResult, 1, "0");
      // The reply names a file and carries no pixels; a picture rewritten under that name is what
      // the next answer shows.
      reply.AddText(kTagCapturePath, screenshot_);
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
    // Comes last, because it releases the constructor: the thread id, the window and its user data
    // must be set by then.
    ready_ = true;
    plat::MSG msg;
    while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
    plat::DestroyWindow(hwnd);
  }

  std::string screenshot_;
  std::thread thread_;
  // Atomic because the window's thread writes it and the destructor reads it from another thread.
  std::atomic<plat::DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
};

class Gui {
 public:
  Gui() : folders_(true) {
    SetScreen(0xFF00FF);
    stand_in_ = std::make_unique<ServicesStandIn>(Screenshot());
    process_ = StartGui(folders_);
    if (process_ && WaitForGuiWindow(60000)) plat::Sleep(1000);
  }
  ~Gui() {
    QuitGui(process_);
    stand_in_.reset();
  }
  // Tells only that a process was made. A window that did not appear within the 60 seconds shows
  // up later, as a picture that is not drawn.
  bool Started() const { return process_ != nullptr; }
  std::string Screenshot() const { return folders_.folder() / "screen.png"; }
  // The phone's screen in one colour (0xRRGGBB), rewritten under the same name.
  void SetScreen(unsigned long colour) const {
    plat::Image picture(360, 640);
    // The casts keep the low byte of each shift: 0x00FFFF gives red 0, green 255 and blue 255.
    const plat::Rgba rgba{static_cast<plat::BYTE>(colour >> 16), static_cast<plat::BYTE>(colour >> 8),
                          static_cast<plat::BYTE>(colour), 0xFF};
    for (plat::UINT y = 0; y < 640; ++y) {
      for (plat::UINT x = 0; x < 360; ++x) picture.SetPixel(x, y, rgba);
    }
    picture.Save(plat::Utf8ToWide(Screenshot()), plat::ImageFormat::Png);
  }

 private:
  GuiFolders folders_;
  std::unique_ptr<ServicesStandIn> stand_in_;
  plat::HANDLE process_ = nullptr;
};

void Click(::Display* display, int x, int y) {
  // Screen -1 means the one the pointer is on. The pointer must be moved before the button events,
  // as those carry no place of their own.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  // Xlib collects requests in a buffer; without the flush the click would leave only with some
  // later call.
  XFlush(display);
}

// The condition is tried before the time is checked, so it runs at least once, and a slow
// condition can take the wait past 30 seconds.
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
    state.SkipWithError("no X display (scripts/bench.sh gives it one)");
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
  // The areas are compared as raw pixels and no text is read, so the only question is whether they
  // changed or match.
  const auto storage_text = [&] { return ScreenArea(display, kPageX + 320, kPageY + 14, 200, 20); };
  const auto model_label = [&] { return ScreenArea(display, kModelX, kModelY, kModelWidth, kModelHeight); };
  // Once, untimed: the label as it looks with the model ("已连接 Pixel 7"), when it has settled.
  SendToGui(kMsgConnected, connected);
  std::vector<unsigned long> with_model;
  // The label counts as settled when it has kept the same pixels for 500 ms after the picture
  // appeared. A change in that time gives false, and WaitDrawn starts the test over.
  const bool settled = WaitDrawn([&] {
    if (ScreenPixel(display, kScreenX, kScreenY) != 0xFF00FF) return false;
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
    // Both the picture and the model text must be gone before the clock starts, or pixels left
    // from the round before could pass for new ones.
    if (!WaitDrawn([&] { return ScreenPixel(display, kScreenX, kScreenY) != 0xFF00FF && model_label() != with_model; })) {
      state.SkipWithError("the phone did not go");
      break;
    }
    // Taken while no phone is shown, so a difference later means that the storage text has been
    // drawn.
    const auto storage_before = storage_text();
    const auto start = Clock::now();
    SendToGui(kMsgConnected, connected);
    // All three parts must be right in the same pass. The label is matched against the settled
    // one, so a change to some other text in between does not count.
    const bool drawn = WaitDrawn([&] {
      return ScreenPixel(display, kScreenX, kScreenY) == 0xFF00FF && storage_text() != storage_before &&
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
// With manual time only the value given to SetIterationTime counts, so the phone's removal between
// rounds is not measured.
BENCHMARK(BM_ConnectedToPhoneDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RefreshClickToNewPictureDrawn(benchmark::State& state) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (scripts/bench.sh gives it one)");
    return;
  }
  Gui gui;
  CTaggedMsgBuilder connected;
  connected.Begin(kCmdConnected);
  connected.AddField(kTagUnfinishedTasks, 1, "0");
  SendToGui(kMsgConnected, connected);
  unsigned long colour = 0xFF00FF;
  // The first picture must be on the screen before a click is timed, since the page has to be
  // showing a phone by then.
  if (!gui.Started() || !WaitDrawn([&] { return ScreenPixel(display, kScreenX, kScreenY) == colour; })) {
    state.SkipWithError("the phone was not drawn");
    XCloseDisplay(display);
    return;
  }
  for (auto _ : state) {
    // Switches between two colours, so the first timed picture is 0x00FFFF. The new colour is
    // never the one on the screen, and the old picture cannot end the wait.
    colour = colour == 0xFF00FF ? 0x00FFFF : 0xFF00FF;
    // Written before the clock starts, so making and saving the file is not measured, and the
    // click's request finds the new picture ready.
    gui.SetScreen(colour);
    const auto start = Clock::now();
    Click(display, kRefreshX, kRefreshY);
    const bool drawn = WaitDrawn([&] { return ScreenPixel(display, kScreenX, kScreenY) == colour; });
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
