// The connection's pages: the frame alone chooses which of the wizard and the home page shows
// while a phone is being connected, in the order the device events reach it, so a page state
// that travelled through another thread never overturns a later event.
#include "shell/frame/main_frame.h"
#include "shell/startup_steps.h"

void CQuilMAMainFrameWnd::ShowConnectInit() {
  ShowConnectState([](IConnectStatus* home) { home->ShowConnectInit(); });
}

void CQuilMAMainFrameWnd::ShowConnectPrompt() {
  ShowConnectState([](IConnectStatus* home) { home->ShowConnectPrompt(); });
}

void CQuilMAMainFrameWnd::ShowDriverDownloading() {
  ShowConnectState([](IConnectStatus* home) { home->ShowDriverDownloading(); });
}

void CQuilMAMainFrameWnd::ShowDriverProgress(const std::wstring& text) {
  ShowConnectState([text](IConnectStatus* home) { home->ShowDriverProgress(text); });
}

void CQuilMAMainFrameWnd::ShowRetryText(const std::wstring& text) {
  ShowConnectState([text](IConnectStatus* home) { home->ShowRetryText(text); });
}

void CQuilMAMainFrameWnd::ShowConnectState(std::function<void(IConnectStatus*)> show) {
  OnFrameThread([this, show = std::move(show)] {
    if (IHomePage* home = home_) CallOnPage(home->GetHWND(), [home, show] { show(home); });
    ShowPage(kPageHome);
  });
}

// The phone is known to be an Android phone: the home page says it is being connected, unless
// the guidance to turn USB debugging on is up for it (a flow run again says so once more).
void CQuilMAMainFrameWnd::OnPhoneIdentified() {
  if (IHomePage* home = home_) CallOnPage(home->GetHWND(), [home] { home->ShowConnecting(); });
  if (!debug_guidance_) ShowPage(kPageHome);
  if (!g_bStartHidden) Raise();
}

// USB debugging is off: the wizard shows how to turn it on at once, and stays while the
// connection waits for adb. A wizard not made yet gets its help once it exists.
void CQuilMAMainFrameWnd::ShowDebugGuidance() {
  debug_guidance_ = true;
  debug_help_pending_ = true;
  ShowPendingDebugHelp();
  ShowPage(kPageWizard);
  if (!g_bStartHidden) Raise();
}

void CQuilMAMainFrameWnd::ShowPendingDebugHelp() {
  IWizardPage* wizard = wizard_;
  if (!debug_help_pending_ || !wizard) return;
  debug_help_pending_ = false;
  CallOnPage(wizard->GetHWND(), [wizard] { wizard->ShowDebugHelp(); });
}

// adb came (or the phone went): the connection's own states choose the page again.
void CQuilMAMainFrameWnd::EndDebugGuidance() {
  debug_guidance_ = false;
  debug_help_pending_ = false;
}
