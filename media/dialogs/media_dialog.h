// What the media pages' two modal dialogs (transfer and delete) share: a dialog of a fixed window
// class and layout that deletes itself when its window is gone, and the small helpers they use on
// their controls and for their requests to the services program.
#pragma once

#include "ui/windows/dialog_base.h"

class CMediaDialog : public CUIDialogBase {
 protected:
  CMediaDialog(const wchar_t* class_name, int layout) : class_name_(class_name), layout_(layout) {}

  const wchar_t* GetWindowClassName() const override { return class_name_; }
  int GetSkinResource() const override { return layout_; }
  void OnFinalMessage(ui::HWND hwnd) override;

  // A control of the layout shown or hidden (none: nothing happens).
  static void SetShown(ui::CControlUI* control, bool visible);
  // A progress bar of the layout set to percent (none: nothing happens).
  static void SetProgress(ui::CControlUI* bar, int percent);
  // A request to the services program's worker window (the channel's time-out); false when it
  // was not delivered, so no answer will come.
  static bool SendToServices(plat::DWORD code, plat::DWORD length, const void* data);

 private:
  const wchar_t* class_name_;
  int layout_;
};
