#include "shell/tests/support/connect_page_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/thread/thread.h"
#include "ui/testing/test_driver.h"

namespace {

constexpr wchar_t kParentClass[] = L"ConnectPageTestFrame";

std::vector<std::pair<plat::ULONG_PTR, std::string>> g_requests;

plat::LRESULT WorkerProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message == plat::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
    const char* bytes = static_cast<const char*>(data->lpData);
    g_requests.emplace_back(data->dwData, bytes ? std::string(bytes, data->cbData) : std::string());
    return 1;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// One set of folders for the whole test program.
ScopedUserFolders& Folders() {
  static auto* folders = [] {
    setenv("QUIL_UI_HEADLESS", "1", 1);
    return new ScopedUserFolders;
  }();
  return *folders;
}

}  // namespace

bool RecordingFrame::Called(const std::wstring& call) const {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

ConnectPageFixture::ConnectPageFixture() : folders_(&Folders()) {
  for (const auto& [name, proc] : {std::pair{kWorkerWndClass, &WorkerProc},
                                    std::pair{kParentClass, &plat::DefWindowProc}}) {
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = proc;
    window_class.lpszClassName = name;
    plat::RegisterClass(&window_class);
  }
  worker_ = plat::CreateWindowEx(0, kWorkerWndClass, kWorkerWndTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  frame.window = plat::CreateWindowEx(0, kParentClass, L"frame", plat::WS_POPUP, 0, 0, 980, 620, nullptr, nullptr,
                                      nullptr, nullptr);
  g_requests.clear();
}

ConnectPageFixture::~ConnectPageFixture() {
  Pump();
  plat::DestroyWindow(frame.window);
  plat::DestroyWindow(worker_);
  // Other tests of the program register these classes with their own procedures.
  plat::UnregisterClass(kWorkerWndClass, nullptr);
  plat::UnregisterClass(kParentClass, nullptr);
}

void ConnectPageFixture::Pump(int sleep_ms) {
  ui::testing::PumpMessages();
  if (sleep_ms) plat::Sleep(static_cast<plat::DWORD>(sleep_ms));
}

std::vector<std::pair<plat::ULONG_PTR, std::string>>& ConnectPageFixture::Requests() { return g_requests; }

bool ConnectPageFixture::Requested(plat::ULONG_PTR code, const std::string& containing) const {
  return std::any_of(g_requests.begin(), g_requests.end(), [&](const auto& request) {
    return request.first == code && request.second.find(containing) != std::string::npos;
  });
}

plat::LPARAM ConnectPageFixture::HeapCopy(const std::string& bytes) {
  auto* block = new unsigned char[bytes.size() + 1]();
  std::memcpy(block, bytes.data(), bytes.size());
  return reinterpret_cast<plat::LPARAM>(block);
}
