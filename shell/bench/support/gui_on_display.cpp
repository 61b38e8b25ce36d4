/*
 * Runs the GUI program against a temporary set of folders, feeds it messages and reads back what
 * it drew. A GuiFolders object comes first: it fills the folders, sets the environment variables
 * and holds the services mutex for as long as it lives. StartGui then launches the program from
 * there, and its process handle goes to QuitGui at the end. SendToGui and WaitForGuiWindow find
 * the GUI by window class and title, while the screen readers work on the root window, so they see
 * whatever is on top.
 */
#include "shell/bench/support/gui_on_display.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"

namespace fs = std::filesystem;

std::vector<unsigned long> ScreenArea(::Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (!image) return pixels;
  for (int row = 0; row < height; ++row) {
    // Row by row, so the pixel at col 5, row 2 of an area 980 wide has index 2 * 980 + 5 = 1965.
    // The mask drops the bits above the 24 of colour, so callers can compare with plain 0xRRGGBB
    // values.
    for (int col = 0; col < width; ++col) pixels.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return pixels;
}

unsigned long ScreenPixel(::Display* display, int x, int y) {
  const std::vector<unsigned long> pixel = ScreenArea(display, x, y, 1, 1);
  // An unreadable pixel gives 0, the same as a black one.
  return pixel.empty() ? 0 : pixel.front();
}

void SendToGui(plat::DWORD code, const CTaggedMsgBuilder& message) {
  const plat::HWND ipc = plat::FindWindow(kUiWndClass, kUiWndTitle);
  plat::COPYDATASTRUCT data;
  data.dwData = code;
  data.cbData = message.Size();
  data.lpData = const_cast<unsigned char*>(message.Data());
  plat::DWORD_PTR result = 0;
  // The call waits for the GUI's answer, at most 3 s, so data and the message's bytes can stay
  // with the caller. A timeout is not reported.
  plat::SendMessageTimeout(ipc, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data), plat::SMTO_NORMAL,
                           3000, &result);
}

GuiFolders::GuiFolders(bool with_web_pages) {
  // The links and copies below need the program folder to exist already.
  for (const char* sub : {"appdata", "registry", "runtime", "program"}) fs::create_directories(folder_ / sub);
  setenv("QUIL_APPDATA", (folder_ / "appdata").c_str(), 1);
  setenv("QUIL_REGISTRY", (folder_ / "registry").c_str(), 1);
  setenv("QUIL_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
  setenv("QUIL_PROGRAM_DIR", (folder_ / "program").c_str(), 1);
  // The desktop files the .apk association writes.
  setenv("XDG_DATA_HOME", (folder_ / "appdata").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ / "appdata").c_str(), 1);
  const std::string bin = QUIL_TEST_BIN_DIR;
  const std::string source = QUIL_SOURCE_DIR;
  // The program and the skin are linked, but kv.db is copied, so writes to it stay in the
  // temporary folder.
  fs::create_symlink(bin + "/Quillmate", folder_ / "program/Quillmate");
  fs::create_directory_symlink(source + "/skin", folder_ / "program/skin");
  if (with_web_pages) fs::copy(source + "/skin/pcskin", folder_ / "program/pcskin", fs::copy_options::recursive);
  fs::copy_file(bin + "/kv.db", folder_ / "program/kv.db");
  std::ofstream(folder_ / "program/endpoints.ini") << "[Endpoints]\nStatistics=http://127.0.0.1:9\n";
  // Created without being owned: the open handle alone keeps the name in existence until the
  // destructor closes it.
  services_mutex_ = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
}

GuiFolders::~GuiFolders() { plat::CloseHandle(services_mutex_); }

plat::HANDLE StartGui(const GuiFolders& folders) {
  const std::wstring line = L"\"" + plat::Utf8ToWide(folders.folder() / "program/Quillmate") + L"\"";
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  if (!plat::CreateProcess(nullptr, line.c_str(), plat::FALSE, 0, &startup, &info)) return nullptr;
  plat::CloseHandle(info.hThread);
  return info.hProcess;
}

bool WaitForGuiWindow(int timeout_ms) {
  // Counts its sleeps, not the clock: a timeout of 12 looks three times (at 0, 5 and 10), and 0
  // returns false without looking.
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (plat::FindWindow(kUiWndClass, kUiWndTitle)) return true;
    plat::Sleep(5);
  }
  return false;
}

void QuitGui(plat::HANDLE process) {
  if (process == nullptr) return;
  if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
    plat::PostMessage(frame, kWmCommand, kMenuExit, 0);
  }
  // Without a frame to take the command, a program that is still running is waited for the full 30
  // s and then ended.
  if (plat::WaitForSingleObject(process, 30000) != plat::WAIT_OBJECT_0) plat::TerminateProcess(process, 1);
  plat::CloseHandle(process);
}
