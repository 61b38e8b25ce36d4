// Timed runs of the GUI on an X display (scripts/bench.sh runs it on an X server of its own):
// from starting Quillmate to its frame on the screen, and from the connected event to the
// phone's model drawn on the frame.
// The bench holds the services program's mutex and sends the services program's messages.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <vector>

#include "foundation/ipc/tagged_msg.h"
#include "platform/thread/thread.h"
#include "shell/bench/support/gui_on_display.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// The frame is centred on the screen; the top bar's colour and the model label's place in it.
constexpr int kFrameX = (kScreenWidth - 980) / 2;
constexpr int kFrameY = (kScreenHeight - 620) / 2;
constexpr unsigned long kTopBar = 0x2D8CF0;

std::vector<unsigned long> ModelLabel(::Display* display) { return ScreenArea(display, kFrameX + 50, kFrameY + 92, 300, 36); }

void BM_StartToFrameDrawn(benchmark::State& state) {
  GuiFolders folders;
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (scripts/bench.sh gives it one)");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    const plat::HANDLE gui = StartGui(folders);
    bool drawn = false;
    while (!drawn && Clock::now() - start < std::chrono::seconds(60)) {
      drawn = ScreenPixel(display, kFrameX + 400, kFrameY + 20) == kTopBar;
      if (!drawn) plat::Sleep(1);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!drawn) state.SkipWithError("the frame was not drawn");
    QuitGui(gui);
    // The screen is cleared before the next start.
    while (ScreenPixel(display, kFrameX + 400, kFrameY + 20) == kTopBar) plat::Sleep(5);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_StartToFrameDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ConnectedToModelDrawn(benchmark::State& state) {
  GuiFolders folders;
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (scripts/bench.sh gives it one)");
    return;
  }
  const plat::HANDLE gui = StartGui(folders);
  if (!WaitForGuiWindow(60000)) {
    state.SkipWithError("Quillmate did not start");
    QuitGui(gui);
    XCloseDisplay(display);
    return;
  }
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
