#include "shell/tests/support/connect_page_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/thread/thread.h"
#include "ui/testing/test_driver.h"

namespace {

constexpr wchar_t kParentClass[] = L"ConnectPageTestFrame";

// One set of folders for the whole test program.
ScopedUserFolders& Folders() {
  // Never deleted, so the folders outlast every fixture that points to them. The display variable
  // is set first, before any fixture makes a window.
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

ConnectPageFixture::ConnectPageFixture()
    : folders_(&Folders()), worker_(std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle)) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &plat::DefWindowProc;
  window_class.lpszClassName = kParentClass;
  plat::RegisterClass(&window_class);
  frame.window = plat::CreateWindowEx(0, kParentClass, L"frame", plat::WS_POPUP, 0, 0, 980, 620, nullptr, nullptr,
                                      nullptr, nullptr);
}

ConnectPageFixture::~ConnectPageFixture() {
  // Delivers what is still queued while the frame window exists.
  Pump();
  plat::DestroyWindow(frame.window);
  // Other tests of the program register this class with their own procedure.
  plat::UnregisterClass(kParentClass, nullptr);
}

void ConnectPageFixture::Pump(int sleep_ms) {
  ui::testing::PumpMessages();
  if (sleep_ms) plat::Sleep(static_cast<plat::DWORD>(sleep_ms));
}

std::vector<WindowStandIn::Message> ConnectPageFixture::Requests() const { return worker_->Received(); }

void ConnectPageFixture::ForgetRequests() { worker_->ForgetReceived(); }

// An empty text is found in any payload, so leaving out the second argument checks the code alone.
bool ConnectPageFixture::Requested(plat::ULONG_PTR code, const std::string& containing) const {
  const std::vector<WindowStandIn::Message> requests = Requests();
  return std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
    return request.first == code && request.second.find(containing) != std::string::npos;
  });
}

plat::LPARAM ConnectPageFixture::HeapCopy(const std::string& bytes) {
  // The parentheses zero the block, so the extra byte ends the text: "ab" gives three bytes, the
  // last 0. The receiver owns the block and must free it with delete[].
  auto* block = new unsigned char[bytes.size() + 1]();
  std::memcpy(block, bytes.data(), bytes.size());
  return reinterpret_cast<plat::LPARAM>(block);
}
