/*
 * Lets the frame and the IPC window run against pages that do nothing but record. Interface calls
 * and program messages both end in PageTrace, one process-wide list guarded by a mutex, which
 * tests read as text. A message may also bring a heap block, which the page takes over and frees.
 * CreatePage must come before device properties arrive, since it stores the frame that receives
 * the model label.
 */
#include "shell/tests/support/page_placeholders.h"

#include "foundation/base/trace_log.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/dialog_builder.h"

namespace {

constexpr wchar_t kEmptyLayout[] = L"<Window><VerticalLayout name=\"page\"/></Window>";
// 0x40000000 + 0x04000000 + 0x02000000. WS_VISIBLE is not among them, so the page stays hidden
// until a show call.
constexpr plat::DWORD kPageStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr plat::UINT kFirstProgramMessage = plat::WM_USER;
// The range runs from WM_USER through the WM_APP block; registered window messages begin at 0xC000
// and are left to the default handling.
constexpr plat::UINT kLastProgramMessage = 0xBFFF;

struct Trace {
  std::mutex mutex;
  std::vector<std::wstring> entries;
};

// Never deleted, so an entry added late in the program's exit still finds a live mutex and list.
Trace& TheTrace() {
  static auto* trace = new Trace;
  return *trace;
}

}  // namespace

void PageTrace::Add(const std::wstring& entry) {
  TraceLog("page %s\n", plat::WideToUtf8(entry).c_str());
  std::lock_guard lock(TheTrace().mutex);
  TheTrace().entries.push_back(entry);
}

// Returns a copy made under the lock, so the caller can walk it while other threads add entries.
std::vector<std::wstring> PageTrace::Entries() {
  std::lock_guard lock(TheTrace().mutex);
  return TheTrace().entries;
}

void PageTrace::Clear() {
  std::lock_guard lock(TheTrace().mutex);
  TheTrace().entries.clear();
}

CPlaceholderPage::CPlaceholderPage(const wchar_t* class_name, const wchar_t* title, IpcTarget target)
    : class_name_(class_name), title_(title), target_(target) {
  SetPaintManager(&paint_manager_);
}

CPlaceholderPage::~CPlaceholderPage() {
  if (hwnd_) plat::DestroyWindow(hwnd_);
}

bool CPlaceholderPage::CreatePage(IPageFrame* frame) {
  frame_ = frame;
  return Create(frame->GetFrameWindow(), title_, kPageStyle, 0) != nullptr;
}

// The title goes in front, so calls to different pages stay distinguishable in the shared list: a
// page titled T gives "T ShowWizard 1,0".
void CPlaceholderPage::Trace(const std::wstring& what) { PageTrace::Add(std::wstring(title_) + L" " + what); }

void CPlaceholderPage::ShowWizard(int show, int modal) {
  Trace(L"ShowWizard " + std::to_wstring(show) + L"," + std::to_wstring(modal));
  ui::ShowWindow(hwnd_, show ? plat::SW_SHOWNORMAL : plat::SW_HIDE);
}

void CPlaceholderPage::ShowHomePage(int show) {
  Trace(L"ShowHomePage " + std::to_wstring(show));
  ui::ShowWindow(hwnd_, show ? plat::SW_SHOWNORMAL : plat::SW_HIDE);
}

void CPlaceholderPage::ShowDebugHelp() { Trace(L"ShowDebugHelp"); }
void CPlaceholderPage::ShowConnecting() { Trace(L"ShowConnecting"); }
void CPlaceholderPage::ShowConnectInit() { Trace(L"ShowConnectInit"); }
void CPlaceholderPage::ShowConnectPrompt() { Trace(L"ShowConnectPrompt"); }
void CPlaceholderPage::ShowDriverDownloading() { Trace(L"ShowDriverDownloading"); }
void CPlaceholderPage::ShowDriverProgress(const std::wstring& text) { Trace(L"ShowDriverProgress " + text); }
void CPlaceholderPage::ShowRetryText(const std::wstring& text) { Trace(L"ShowRetryText " + text); }
void CPlaceholderPage::NavigateHome() { Trace(L"NavigateHome"); }
void CPlaceholderPage::PostNavigate(const std::wstring& url) { Trace(L"PostNavigate " + url); }
void CPlaceholderPage::ShowAppDetail(std::int64_t app_id) { Trace(L"ShowAppDetail " + std::to_wstring(app_id)); }
void CPlaceholderPage::SearchApp(const std::wstring& text) { Trace(L"SearchApp " + text); }
void CPlaceholderPage::UpdateApp(const std::wstring& text) { Trace(L"UpdateApp " + text); }
void CPlaceholderPage::ShowUpdateTab() { Trace(L"ShowUpdateTab"); }
void CPlaceholderPage::StopUIListThread() { Trace(L"StopUIListThread"); }

// The label changes only if the block parses and its result field is "0"; otherwise the frame
// keeps what it showed. The block is borrowed here and freed by the caller.
void CPlaceholderPage::OnDeviceProps(const unsigned char* block, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, block);
  if (parser.Parse() != 0) return;
  if (CTaggedMsgParser::GetFieldString(&parser, kTagResult) != "0") return;
  const std::wstring model = CTaggedMsgParser::GetFieldWString(&parser, kTagModel);
  frame_->SetConnectedLabel(model);
}

ui::LRESULT CPlaceholderPage::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  // Comes first: a message taken as a page call is not traced as a number, and its lparam is not
  // mistaken for a posted block.
  if (RunPageCall(message, lparam)) return 0;
  if (message == plat::WM_CREATE) {
    // The paint manager needs the window handle, so the layout is built on WM_CREATE rather than
    // in the constructor.
    paint_manager_.Init(hwnd_);
    ui::CDialogBuilder builder;
    if (ui::CControlUI* root = builder.Create(kEmptyLayout, L"XML", nullptr, &paint_manager_)) {
      paint_manager_.AttachDialog(root);
    }
    return 0;
  }
  if (message >= kFirstProgramMessage && message <= kLastProgramMessage) {
    Trace(std::to_wstring(message));
    // Whether lparam is an owned block depends on both the target and the message. For other
    // messages it must not be freed.
    if (RouterPostsBlock(target_, message)) {
      // The block is released at the end of this scope, also when OnDeviceProps returns early.
      // wparam holds its length in bytes.
      auto block = plat::TakePostedObject<unsigned char[]>(lparam);
      if (target_ == IpcTarget::HomePage && message == kMsgDeviceProps) {
        OnDeviceProps(block.get(), static_cast<plat::DWORD>(wparam));
      }
    }
    return 0;
  }
  ui::LRESULT result = 0;
  // Messages outside the program range go to the paint manager, and to the window's default
  // handling if it does not take them.
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}
