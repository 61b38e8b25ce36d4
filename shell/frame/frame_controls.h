// The controls the frame's and the home page's layouts add to the toolkit's, and the
// builder callback that makes them.
#pragma once

#include <string>

#include "ui/layouts/layouts.h"
#include "ui/layouts/dialog_builder.h"

// A horizontal layout that clicks: "mouseenter", "mouseleave", "buttondown" and "click".
class CHorizontalLayoutUIDerived : public ui::CHorizontalLayoutUI {
 public:
  std::wstring GetClass() const override { return L"HorizontalLayoutUIDerived"; }
  void DoEvent(ui::TEventUI& event) override;
};

class CDialogBuilderCallbackEx : public ui::IDialogBuilderCallback {
 public:
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;
};
