/*
 * Shows the feedback form and posts what was entered to the feedback endpoint as JSON. A click on
 * submit reads the controls in StartSend and hands the copies to a worker thread running Send,
 * which shows the outcome in the status label. After a success the worker pauses, then posts
 * kMsgFeedbackSent, and HandleMessage hides the form and makes it ready for another use. StopSend
 * ends that pause early and joins the worker; it runs on closing and again on destruction, since
 * the thread uses the dialog's members.
 */
#include "shell/dialogs/feedback_dialog.h"

#include <chrono>
#include <iterator>

#include <json/json.h>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/base/text_case.h"
#include "ui/core/controls.h"
#include "ui/web/web_browser.h"

namespace {

// A tick box's control name, and the text its tick adds to the feedback title. Each text ends in
// its own semicolon because ReadEntries joins them with nothing between.
struct Reason {
  const wchar_t* box;
  const wchar_t* text;
};

constexpr Reason kReasons[] = {
    {L"cb_AppNotEnough", L"应用不够丰富;"}, {L"cb_DownloadSlow", L"下载太慢;"},
    {L"cb_UIUgly", L"界面不好看;"},          {L"cb_RecMobile", L"无法识别手机;"},
    {L"cb_RecApp", L"推荐的应用不喜欢;"},    {L"cb_FuncSimple", L"功能太简单;"},
    {L"cb_OperHard", L"操作不方便;"},        {L"cb_LinkStable", L"连接不稳定;"},
};

// In microseconds, so 2 s.
constexpr std::int64_t kFeedbackTimeoutUs = 2000000;
constexpr auto kSuccessShownFor = std::chrono::milliseconds(1200);
constexpr size_t kMaxReplyBytes = 4096;
constexpr char kFeedbackPath[] = "/pcFeedBack.htm";
constexpr wchar_t kStatFeedbackSent[] = L"wendalapp.103.7?logtype=2";

bool IsTicked(ui::CControlUI* control) {
  // A missing control, or one that is not an option, counts as not ticked.
  auto* box = control ? static_cast<ui::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
  return box && box->IsSelected();
}

}  // namespace

// JsonQuote supplies the quotes round each value, so the literals here hold only those of the keys
// and of the fixed channel.
std::string BuildFeedbackJson(const FeedbackEntries& entries, const std::wstring& version) {
  return "{\"contact\":" + ui::JsonQuote(entries.contact) + ",\"channel\":\"7\",\"version\":" +
         ui::JsonQuote(version) + ",\"feedbackTitle\":" + ui::JsonQuote(entries.title) +
         ",\"feedbackDesc\":" + ui::JsonQuote(entries.desc) + ",\"model\":" + ui::JsonQuote(entries.model) + "}";
}

bool IsFeedbackAccepted(const std::string& reply) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 16;
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // An empty or cut-off reply fails to parse and so counts as not accepted. The object check has
  // to come before the lookup by name, which JsonCpp allows only on an object or null.
  if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) || !root.isObject()) return false;
  const Json::Value& result = root["result"];
  // A missing result reads as null, which is not a string. The comparison is exact, so "success"
  // would be refused.
  return result.isString() && result.asString() == "Success";
}

CFeedbackDialog::~CFeedbackDialog() { StopSend(); }

ui::HWND CFeedbackDialog::CreateFeedbackDialog(ui::HWND parent) {
  plat::CoInitialize(nullptr);
  const ui::HWND hwnd = CreateDialogWnd(parent, L"反馈", 0, 0, 280, 140, false);
  CenterWindow();
  return hwnd;
}

ui::LRESULT CFeedbackDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  // Added once, however often this handler runs.
  if (!shadow_) shadow_ = AddShadow(kShadowImage, 776, 388);
  return 0;
}

void CFeedbackDialog::OnFinalMessage(ui::HWND) {
  shadow_ = nullptr;
  // The dialog owns itself, so it must be made with new, and nothing may touch it after this call.
  // The destructor joins a worker that is still running.
  delete this;
}

ui::LRESULT CFeedbackDialog::OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  // Hidden first, because StopSend may have to wait for a post under way and the window would
  // otherwise stay on screen meanwhile.
  ShowDialog(false);
  StopSend();
  return CUIDialogBase::OnClose(wparam, lparam, handled);
}

// Send looks at the flag only in its pause after a success, so a post already under way is waited
// for, not broken off. With no worker running, the call changes nothing.
void CFeedbackDialog::StopSend() {
  {
    std::lock_guard lock(stop_lock_);
    // Set under the lock that Send's wait holds, so the signal cannot fall between its check of
    // the flag and its going to sleep.
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(stop_lock_);
  // Cleared only after the join, so that the old worker has seen it and a later send gets its full
  // pause.
  stopping_ = false;
}

void CFeedbackDialog::Notify(ui::TNotifyUI& msg) {
  const std::wstring name = msg.pSender ? msg.pSender->GetName() : std::wstring();
  // The description's text is dark whether it has the focus or not; grey is its hint's colour
  // (the layout's).
  if (msg.sType != ui::kNotifyClick) {
    CUIDialogBase::Notify(msg);
    return;
  }
  if (plat::EqualsIgnoringCase(name, L"btn_submit")) {
    StartSend();
  } else if (plat::EqualsIgnoringCase(name, L"btn_cancel") || plat::EqualsIgnoringCase(name, L"btn_close")) {
    // Only hides the form: a send under way goes on, and the entries stay in the boxes.
    ShowDialog(false);
  } else if (plat::EqualsIgnoringCase(name, L"cb_RecMobile")) {
    // The box has already changed: the model box follows its new state.
    const bool ticked = IsTicked(msg.pSender);
    if (ui::CControlUI* model = paint_manager_.FindControl(L"edt_mobile")) model->SetVisible(ticked);
    if (ui::CControlUI* frame = paint_manager_.FindControl(L"layout-mobile")) {
      frame->SetBkImage(ticked ? L"res='433' restype='PNG'" : L"");
    }
  } else {
    CUIDialogBase::Notify(msg);
  }
}

FeedbackEntries CFeedbackDialog::ReadEntries() const {
  const auto text = [this](const wchar_t* control) {
    ui::CControlUI* found = const_cast<ui::CPaintManagerUI&>(paint_manager_).FindControl(control);
    return found ? found->GetText() : std::wstring();
  };
  FeedbackEntries entries;
  entries.contact = text(L"redt_contact");
  entries.desc = text(L"redt_desc");
  entries.model = text(L"edt_mobile");
  // The title follows the table's order, not the order of ticking: cb_LinkStable and then
  // cb_DownloadSlow still give "下载太慢;连接不稳定;".
  for (const Reason& reason : kReasons) {
    if (IsTicked(const_cast<ui::CPaintManagerUI&>(paint_manager_).FindControl(reason.box))) entries.title += reason.text;
  }
  return entries;
}

bool CFeedbackDialog::HasContent(const FeedbackEntries& entries) const {
  // The placeholders are the boxes' hints, never their text.
  return !entries.contact.empty() || !entries.title.empty() || !entries.desc.empty();
}

void CFeedbackDialog::ShowStatus(const wchar_t* text) {
  if (ui::CControlUI* label = paint_manager_.FindControl(L"lbl_submit")) {
    label->SetText(text);
    label->SetVisible(true);
  }
}

void CFeedbackDialog::StartSend() {
  // A finished worker stays joinable until joined, and assigning a new thread over a joinable one
  // would end the program.
  if (worker_.joinable()) worker_.join();
  // Stays disabled until Send fails or kMsgFeedbackSent arrives, so one click cannot start a
  // second send during the first.
  if (ui::CControlUI* submit = paint_manager_.FindControl(L"btn_submit")) submit->SetEnabled(false);
  std::wstring version;
  if (!CUtilityFuncs::ReadProductRegValue(L"Version", &version) || version.empty()) version = kDefaultVersion;
  // The entries are read here, before the thread starts, and it works on its own copies: later
  // typing does not change what is sent.
  worker_ = std::thread(&CFeedbackDialog::Send, this, ReadEntries(), version);
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(kStatFeedbackSent, true);
}

void CFeedbackDialog::Send(FeedbackEntries entries, std::wstring version) {
  ui::CControlUI* submit = paint_manager_.FindControl(L"btn_submit");
  if (!HasContent(entries)) {
    ShowStatus(kFeedbackNoContent);
    if (submit) submit->SetEnabled(true);
    return;
  }
  std::string reply;
  const std::string url = EndpointUrl(kEndpointFeedback, kFeedbackPath);
  HttpPost(reply, url, BuildFeedbackJson(entries, version), true, kFeedbackTimeoutUs, kMaxReplyBytes);
  if (!IsFeedbackAccepted(reply)) {
    TraceLog("feedback not accepted: %s\n", reply.c_str());
    ShowStatus(kFeedbackFailed);
    if (submit) submit->SetEnabled(true);
    return;
  }
  ShowStatus(kFeedbackSucceeded);
  std::unique_lock lock(stop_lock_);
  // True means StopSend asked for the end: the window is closing, so no message is posted to it.
  if (stop_signal_.wait_for(lock, kSuccessShownFor, [this] { return stopping_; })) return;
  lock.unlock();
  // Posted, so that the form is hidden from the window's own message handling and not from this
  // thread.
  plat::PostMessage(hwnd_, kMsgFeedbackSent, 0, 0);
}

ui::LRESULT CFeedbackDialog::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == kMsgFeedbackSent) {
    ShowDialog(false);
    // Undoes what the send left behind, so the next showing starts with no status and a working
    // submit button. The entries are not cleared here.
    if (ui::CControlUI* label = paint_manager_.FindControl(L"lbl_submit")) label->SetVisible(false);
    if (ui::CControlUI* submit = paint_manager_.FindControl(L"btn_submit")) submit->SetEnabled(true);
    return 0;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}
