/*
 * Ties the dialog object's life to its window and lets callers pass missing controls without
 * checking first.
 */
#include "media/dialogs/media_dialog.h"

#include "foundation/ipc/worker_wnd_channel.h"
#include "ui/core/progress.h"

// The object must come from new, and nothing may touch it afterwards.
void CMediaDialog::OnFinalMessage(ui::HWND) { delete this; }

void CMediaDialog::SetShown(ui::CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

void CMediaDialog::SetProgress(ui::CControlUI* bar, int percent) {
  if (!bar) return;
  if (auto* progress = static_cast<ui::CProgressUI*>(bar->GetInterface(L"Progress"))) progress->SetValue(percent);
}

bool CMediaDialog::SendToServices(plat::DWORD code, plat::DWORD length, const void* data) {
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (!channel) return false;
  const plat::LRESULT sent = channel->SendCopyDataToWorkerTimeout(length, code, data);
  // Both 0 and E_FAIL count as not delivered.
  return sent != 0 && sent != plat::E_FAIL;
}
