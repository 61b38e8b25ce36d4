// The frame's dialogs that live as long as it does: feedback and settings, made on the first
// click and shown again after; and the help page.
#include "foundation/base/trace_log.h"
#include "foundation/web/endpoints.h"
#include "platform/base/code_page.h"
#include "platform/process/shell_execute.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"

namespace {

// The product's help forum, on the store's web site.
constexpr char kHelpPath[] = "help/";

}  // namespace

void CQuilMAMainFrameWnd::ShowFeedbackDialog() {
  if (!plat::IsWindow(feedback_window_)) {
    feedback_ = new CFeedbackDialog;
    feedback_window_ = feedback_->CreateFeedbackDialog(hwnd_);
    if (!feedback_window_) {
      delete feedback_;
      feedback_ = nullptr;
      return;
    }
  }
  feedback_->ShowDialog(true);
}

void CQuilMAMainFrameWnd::ShowSettingDialog() {
  if (!plat::IsWindow(settings_window_)) {
    settings_ = new CSettingDialog;
    settings_window_ = settings_->CreateSettingDialog(hwnd_);
    if (!settings_window_) {
      delete settings_;
      settings_ = nullptr;
      return;
    }
  }
  settings_->ShowSettings();
}

void CQuilMAMainFrameWnd::OpenHelpPage() {
  const std::wstring page = plat::Utf8ToWide(EndpointUrl(kEndpointStoreWeb, kHelpPath));
  if (page.empty()) return;
  plat::ShellExecute(hwnd_, L"open", page.c_str(), nullptr, nullptr, plat::SW_SHOWMAXIMIZED);
}
