// The row of the download-task window: a list element that tells its window when the mouse
// enters or leaves it ("mouseenter", "mouseleave"), so the window can show the cancel button.
#pragma once

#include "ui/layouts/list.h"

inline constexpr wchar_t kTaskRowElementClass[] = L"ListContainerElementUIDerived";

class CListContainerElementUIDerived : public ui::CListContainerElementUI {
 public:
  std::wstring GetClass() const override { return kTaskRowElementClass; }
  void DoEvent(ui::TEventUI& event) override;
};
