/*
 * Lays out a private program folder, settings and a simulated USB tree for one test, runs the
 * programs in that setting and drives their windows. The constructor stops early when the phone or
 * the store is not up, so a test checks Ready() before anything else. StartServices comes before
 * Plug and Unplug, which post their change message to the worker window it found. A click passes
 * from a drawn check and a probe of the control through ToScreen to XTest input on the screen. The
 * destructor ends the GUI first and the services program after it.
 */
#include "shell/tests/e2e/gui_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"
#include "platform/image/image.h"
#include "platform/process/process.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/window/window.h"
#include "services/tests/support/services_program.h"
#include "shell/shell_defs.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kLogSwitch[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";
// Each stage of the destructor gets this long by itself, so a session that hangs throughout takes
// a multiple of it to end.
constexpr plat::DWORD kEndMs = 60000;
// The simulated phone's USB ids.
constexpr std::uint16_t kPhoneVid = 0x18D1;
constexpr std::uint16_t kPhonePid = 0x4EE7;

// The desktop's scale (GDK_SCALE): the GUI's window pixels are this many of the screen's.
int DisplayScale() {
  const char* scale = std::getenv("GDK_SCALE");
  // atoi gives 0 for text that is no number, so unset, "0", "abc" and negative values all end as
  // 1, while "2" gives 2.
  const int value = scale ? std::atoi(scale) : 1;
  return value > 1 ? value : 1;
}

// Settings the services program reads, shortened for tests.
constexpr const char* kServicesSettings[][2] = {{"QUIL_MONITOR_PASS_MS", "50"}, {"QUIL_FLOW_PAUSE_MS", "20"}};

}  // namespace

GuiSession::GuiSession(const storesim::StoreSimProcess::Options& store, GuiStart start)
    : start_(start), store_(std::make_unique<storesim::StoreSimProcess>(store)) {
  // The addresses below are built from the store's base, so nothing is laid out without it;
  // Ready() then returns false.
  if (!phone_.started() || !store_->Running()) return;
  const std::string bin = QUIL_TEST_BIN_DIR;
  const std::string web = store_->HttpBase();
  // With a store base of B, Marketplace becomes B/market and the other six entries become B
  // itself, which keeps these requests on the simulator.
  PrepareProgramFolder(ProgramFolder(), bin,
                       "StoreWeb=" + web + "\nMarketplace=" + web + "/market\nUpdateCheck=" + web +
                           "\nFeedback=" + web + "\nStatisticsConfig=" + web + "\nIdentify=" + web +
                           "\nDriverSearch=" + web + "\n");
  // These calls throw when the link already exists, so the program folder has to be new for each
  // session.
  fs::create_directory_symlink(bin + "/skin", ProgramFolder() + "/skin");
  fs::create_directory_symlink(bin + "/pcskin", ProgramFolder() + "/pcskin");
  fs::create_directories(AppData());
  fs::create_directories(PromptFolder());
  // Programs inherit the environment when they are created, so these variables have to be set
  // before StartServices or StartGui.
  setenv("QUIL_PROMPT_SCRIPT", PromptFolder().c_str(), 1);
  // The desktop files of the .apk association stay inside the test.
  setenv("XDG_DATA_HOME", (phone_.folder() / "xdg-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (phone_.folder() / "xdg-config").c_str(), 1);
  setenv("QUIL_TASK_POLL_MS", "50", 1);
  CUtilityFuncs::WriteProductRegString(L"LogOutKey", kLogSwitch);
  // PlugDevice names usb1 as the parent, so the root hub goes in before a test can plug a phone.
  sandbox_.tree().AddRootHub(1, 4);
  if (start_ == GuiStart::kByServices) LinkPrograms();
}

// Gives the services program its neighbours under ProgramFolder(). The path of the Quillmate link
// matters too: ServicesStartedGui recognises the process by it.
void GuiSession::LinkPrograms() {
  const std::string bin = QUIL_TEST_BIN_DIR;
  for (const char* file : {"QuilmServices", "Quillmate", "adb", "DaskConnectAssistant.apk",
                           "appcenter4android_702876.apk", "DPInst"}) {
    fs::create_symlink(bin + "/" + file, ProgramFolder() + "/" + file);
  }
  fs::copy_file(bin + "/task_stand_in", ProgramFolder() + "/QuilmTask");
  // adb keeps its keys under $HOME.
  const std::string home = phone_.folder() / "home";
  fs::create_directories(home + "/.android");
  setenv("HOME", home.c_str(), 1);
  for (const auto& setting : kServicesSettings) setenv(setting[0], setting[1], 1);
  // With 5000 starts on record the next one is the 5001st, from which the frame shows at once. The
  // stream would not create a missing folder, so AppData() has to exist by now.
  std::ofstream(AppData() + "/configuration.ini") << "[Configuration]\nFR=5000\n";
}

GuiSession::~GuiSession() {
  if (gui_ || start_ == GuiStart::kByServices) {
    // The request is posted, not sent, so a GUI that hangs cannot block here and the timed waits
    // below stay in control.
    if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
      plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
    }
  }
  if (gui_) {
    if (plat::WaitForSingleObject(gui_, kEndMs) != plat::WAIT_OBJECT_0) plat::TerminateProcess(gui_, 1);
    plat::CloseHandle(gui_);
  }
  // One the services program started is ended when it does not end in time (it would hold the
  // test's output open).
  if (start_ == GuiStart::kByServices && !WaitFor([this] { return ServicesStartedGui() == 0; }, kEndMs)) {
    // Only a process id above 0: kill(0) would end the test's own process group.
    if (const int pid = ServicesStartedGui(); pid > 0) {
      std::fprintf(stderr, "Quillmate did not end when asked: ended\n");
      kill(pid, SIGKILL);
    }
  }
  // worker_ is null here when the program started but its window never came; services_ is still
  // set then, so the process is ended all the same.
  if (services_ && CloseServicesProgram(worker_, services_, kEndMs) == plat::STILL_ACTIVE) {
    TerminateServicesProgram(services_, kEndMs);
  }
  // The environment belongs to the whole test process, so values left here would reach the
  // programs of the next session.
  for (const char* name : {"QUIL_PROMPT_SCRIPT", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "QUIL_TASK_POLL_MS"}) {
    unsetenv(name);
  }
  for (const auto& setting : kServicesSettings) unsetenv(setting[0]);
}

// Finds the process by its first argument, since the test holds no handle to a GUI it did not
// start. One started by StartGui runs under the build folder's path and does not match.
int GuiSession::ServicesStartedGui() const {
  const std::string program = ProgramFolder() + "/Quillmate";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // /proc also holds names such as "self" and "meminfo"; only names made of digits are process
    // ids, which also keeps stoi from throwing on a word.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that goes while it is read reads as empty (a stream read would throw ESRCH).
    const std::string line = plat::ReadWholeFile(entry.path() / "cmdline", 1 << 16).value_or("");
    // Arguments in cmdline are separated by NUL, so only the part before the first one is
    // compared. An empty read gives an empty string, which never equals the path.
    if (line.substr(0, line.find('\0')) == program) return std::stoi(name);
  }
  return 0;
}

bool GuiSession::Ready() const { return phone_.started() && store_->Running() && desktop_.Running(); }

bool GuiSession::StartServices() {
  services_ = StartServicesProgram(start_ == GuiStart::kByServices ? ProgramFolder() : QUIL_TEST_BIN_DIR);
  // services_ is kept even when no worker window appears, so that the destructor can still end the
  // process.
  worker_ = services_ ? WaitForWorkerWindow() : nullptr;
  return worker_ != nullptr;
}

bool GuiSession::ServicesRunning() const {
  // A wait of 0 ms only polls: anything but WAIT_OBJECT_0 counts as still running.
  return services_ && plat::WaitForSingleObject(services_, 0) != plat::WAIT_OBJECT_0;
}

void GuiSession::Plug(const std::string& serial,
                      const std::function<void(phonesim::SysfsTree&, const std::string& plug)>& before_told) {
  PlugDevice(phonesim::AndroidPhone(kPhoneVid, kPhonePid, serial), before_told);
}

void GuiSession::PlugWithUsbDebuggingOff(const std::string& serial) {
  phonesim::UsbDevice phone = phonesim::AndroidPhone(kPhoneVid, kPhonePid, serial);
  // This relies on AndroidPhone listing the adb interface last; another order there would take
  // away a different interface.
  phone.interfaces.pop_back();  // the adb interface
  PlugDevice(phone, nullptr);
}

void GuiSession::PlugDevice(const phonesim::UsbDevice& device,
                            const std::function<void(phonesim::SysfsTree&, const std::string& plug)>& before_told) {
  // The tree changes before the message goes out, so a rescan it sets off finds the device. plug_
  // holds one name only, and Unplug acts on the latest.
  plug_ = sandbox_.tree().Plug("usb1", 2, device);
  if (before_told) before_told(sandbox_.tree(), plug_);
  plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
}

void GuiSession::Unplug() {
  sandbox_.tree().Unplug(plug_);
  plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
}

bool GuiSession::StartGui(const std::wstring& arguments) {
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  // The quotes keep a program path with spaces in one piece. The arguments are appended as they
  // are, so a caller quotes its own where needed.
  const std::wstring line = L"\"" + plat::Utf8ToWide(QUIL_TEST_BIN_DIR) + L"/Quillmate\"" +
                            (arguments.empty() ? L"" : L" " + arguments);
  if (!plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info)) return false;
  plat::CloseHandle(info.hThread);
  gui_ = info.hProcess;
  return true;
}

int GuiSession::WaitForGuiEnd() {
  // -1 also stands for a GUI that StartGui never started. A program that exits with -1 reports
  // 255, so the two stay distinct.
  if (!gui_ || plat::WaitForSingleObject(gui_, kGuiWaitMs) != plat::WAIT_OBJECT_0) return -1;
  plat::DWORD code = 0;
  plat::GetExitCodeProcess(gui_, &code);
  return static_cast<int>(code);
}

// Speaks only of a GUI started by StartGui; for one started by the services program it is false.
bool GuiSession::GuiRunning() const { return gui_ && plat::WaitForSingleObject(gui_, 0) != plat::WAIT_OBJECT_0; }

ui::testing::ControlState GuiSession::Probe(const GuiWindow& window, const std::wstring& control) {
  const std::string replies = phone_.folder() / "probe";
  fs::create_directories(replies);
  return ui::testing::ProbeControl(window.parent_class, window.parent_title, window.window_class, window.title,
                                   control, replies);
}

std::vector<ui::testing::ControlNode> GuiSession::ProbeTree(const GuiWindow& window, const std::wstring& control) {
  const std::string replies = phone_.folder() / "probe";
  fs::create_directories(replies);
  return ui::testing::ProbeTree(window.parent_class, window.parent_title, window.window_class, window.title, control,
                                replies);
}

bool GuiSession::Drawn(const GuiWindow& window) {
  const std::string replies = phone_.folder() / "probe";
  fs::create_directories(replies);
  return ui::testing::ProbeDrawn(window.parent_class, window.parent_title, window.window_class, window.title, replies);
}

bool GuiSession::WaitForText(const GuiWindow& window, const std::wstring& control, const std::wstring& text,
                             int limit_ms) {
  return WaitFor([&] { return Probe(window, control).text == text; }, limit_ms);
}

// Takes the point in x and y and replaces it in place; on failure both keep the values they came
// with.
bool GuiSession::ToScreen(const GuiWindow& window, int* x, int* y) {
  const bool child = !window.parent_class.empty();
  const GuiWindow top_window = child ? GuiWindow{L"", L"", window.parent_class, window.parent_title} : window;
  const XWindow top = DesktopWindow(top_window);
  if (!top) return false;
  if (child) {
    // The frame places its pages on "mypda".
    const auto host = Probe(top_window, L"mypda");
    if (!host.found) return false;
    *x += host.left;
    *y += host.top;
  }
  // The host offset is in window pixels and is added before scaling. Point 10, 20 on a page at
  // 100, 50, in a window at 300, 200 with scale 2, gives 300 + 110 * 2 = 520 and 200 + 70 * 2 =
  // 340.
  const plat::RECT client = desktop_.Geometry(top);
  *x = client.left + *x * DisplayScale();
  *y = client.top + *y * DisplayScale();
  return true;
}

XWindow GuiSession::DesktopWindow(const GuiWindow& window) {
  // The desktop names a dialog by its caption, which may differ from its window text, and
  // windows of one name (a notice titled as the frame) differ in size: the window shown at its
  // size, of its name when several are.
  const std::string title = plat::WideToUtf8(window.title);
  XWindow found = 0;
  WaitFor([&] {
    const auto size = Probe(window, L"");
    // No size yet means the window is not up, so the wait tries again.
    if (size.window_width <= 0) return false;
    for (const XWindow candidate : desktop_.Clients()) {
      const plat::RECT at = desktop_.Geometry(candidate);
      // The probe reports window pixels and the desktop screen pixels: at scale 2 a window 400
      // wide has to measure 800 here.
      if (!desktop_.IsShown(candidate) || at.Width() != size.window_width * DisplayScale() ||
          at.Height() != size.window_height * DisplayScale()) {
        continue;
      }
      // The first window of the right size is taken, and a later one replaces it only when its
      // title matches. With A, B and C of one size and C wanted, A is found first and then C; with
      // no match A stays.
      if (!found || desktop_.Title(candidate) == title) found = candidate;
    }
    return found != 0;
  });
  return found;
}

bool GuiSession::Click(const GuiWindow& window, const std::wstring& control, int dx, int dy) {
  ui::testing::ControlState state;
  // The place is read after a draw: a control moved by a change is placed anew only when its
  // window draws, while the click finds its control at once.
  if (!WaitFor([&] {
        if (!Drawn(window)) return false;
        state = Probe(window, control);
        return state.window_visible && state.visible && state.enabled && state.right > state.left;
      })) {
    return false;
  }
  // Each axis is decided by itself: dx 5 with dy -1 clicks 5 pixels from the left edge at half the
  // height. Zero is an offset, not the centre.
  int x = dx >= 0 ? state.left + dx : (state.left + state.right) / 2;
  int y = dy >= 0 ? state.top + dy : (state.top + state.bottom) / 2;
  if (!ToScreen(window, &x, &y)) return false;
  ClickScreen(x, y);
  return true;
}

void GuiSession::ClickScreen(int x, int y, int clicks) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  // Button events carry no position, so the pointer has to move first; -1 means the screen the
  // pointer is on.
  XTestFakeMotionEvent(display, -1, x, y, 0);
  for (int i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
  }
  XFlush(display);
  XCloseDisplay(display);
}

void GuiSession::TypeKeys(const std::string& text) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  for (const char c : text) {
    const bool select_all = c == '\x01';
    // Latin-1 characters have keysyms equal to their codes, so a byte serves directly as its
    // keysym. Text is taken byte by byte, so a multi-byte UTF-8 character is not typed as one.
    const KeySym sym = c == '\n'     ? XK_Return
                       : c == '\x1b' ? XK_Escape
                       : select_all  ? XK_a
                                     : static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, code, 1, &per_code);
    // Entry 0 of a key's mapping is the plain symbol and entry 1 the shifted one. For 'A' the key
    // holds a, then A, so Shift is needed; for 'a' entry 0 already matches.
    const bool shifted = syms && per_code > 1 && syms[0] != sym && syms[1] == sym;
    if (syms) XFree(syms);
    if (select_all) XTestFakeKeyEvent(display, control, True, 0);
    if (shifted) XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    // Modifiers are released within the same character, otherwise the next one would arrive with
    // Shift or Ctrl held.
    if (shifted) XTestFakeKeyEvent(display, shift, False, 0);
    if (select_all) XTestFakeKeyEvent(display, control, False, 0);
  }
  XFlush(display);
  XCloseDisplay(display);
}

// The two log names differ by one letter: sample.log is the GUI's, samples.log the services
// program's.
std::string GuiSession::GuiLog() const { return ReadFileText(AppData() + "/temp/sample.log"); }

std::string GuiSession::ServicesLog() const { return ReadFileText(AppData() + "/temp/samples.log"); }

std::string GuiSession::Logs() const {
  return GuiLog() + "\n--- QuilmServices ---\n" + ServicesLog() + "\n--- phone ---\n" + phone_.Log();
}

void GuiSession::Screenshot(const std::string& name) {
  plat::Image image;
  // A failed capture writes no file and raises nothing, so a missing picture does not change the
  // test's result.
  if (CaptureScreen(&image)) {
    image.Save(plat::Utf8ToWide(std::string(QUIL_TEST_BIN_DIR) + "/e2e_" + name + ".png"), plat::ImageFormat::Png);
  }
}
