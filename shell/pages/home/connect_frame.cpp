/*
 * Passes the pages' requests on to the main frame, and changes the frame's own controls by name
 * where a request concerns its display. The frame pointer is used without a null check, so the
 * frame must outlive this object.
 */
#include "shell/pages/home/connect_frame.h"

#include "shell/frame/main_frame.h"
#include "shell/shell_defs.h"
#include "ui/window_across.h"

void MainFrameConnect::RequestDeviceWorkerRetry() { frame_->RequestDeviceWorkerRetry(); }

void MainFrameConnect::ShowPageUI(int page) { frame_->ShowPageUI(page); }

bool MainFrameConnect::IsHiddenStart() const { return frame_->IsHiddenStart(); }

ui::HWND MainFrameConnect::GetFrameWindow() const { return frame_->GetFrameWindow(); }

void MainFrameConnect::SetConnectedLabel(const std::wstring& model) { frame_->SetConnectedLabel(model); }

void MainFrameConnect::ShowNotConnectedPanel() {
  ui::CPaintManagerUI& manager = frame_->PaintManager();
  // The three lookups are independent: a layout that lacks one control still gets the other
  // changes.
  if (ui::CControlUI* one = manager.FindControl(L"hor_onepad")) one->SetVisible(false);
  if (ui::CControlUI* none = manager.FindControl(L"hor_nopda")) none->SetVisible(true);
  if (ui::CControlUI* label = manager.FindControl(L"lab_Model")) label->SetText(kTextNotConnected);
}

void MainFrameConnect::BringToFront() {
  if (!frame_->IsHiddenStart()) ui::SetForegroundWindow(frame_->GetFrameWindow());
}

void MainFrameConnect::RequestDeviceRescan() { frame_->RequestDeviceRescan(); }

void MainFrameConnect::OpenFeedback() {
  // The frame's own feedback button, handled on the frame's thread.
  ui::CPaintManagerUI& manager = frame_->PaintManager();
  // Sends the click in the button's name, so the frame's own handler does the work; without the
  // button nothing happens.
  if (ui::CControlUI* button = manager.FindControl(L"btn_feedback")) {
    manager.SendNotify(button, ui::kNotifyClick, 0, 0, true);
  }
}
