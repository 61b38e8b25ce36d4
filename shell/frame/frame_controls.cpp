/*
 * Turns a layout's raw mouse events into toolkit notifications, and makes that layout when the
 * builder asks for its class name.
 */
#include "shell/frame/frame_controls.h"

#include "ui/core/paint_manager.h"

void CHorizontalLayoutUIDerived::DoEvent(ui::TEventUI& event) {
  if (manager_) {
    switch (event.Type) {
      case ui::UIEVENT_MOUSEENTER:
        manager_->SetCursor(ui::Cursor::kHand);
        Notify(ui::kNotifyMouseEnter);
        break;
      case ui::UIEVENT_MOUSELEAVE: {
        const ui::RECT rect = GetPos();
        const ui::POINT pt = event.ptMouse;
        // A leave event with the point still inside keeps the hand and notifies nobody. Right and
        // bottom are exclusive: with right = 100, x = 99 is inside and x = 100 has left.
        if (pt.x < rect.left || pt.x >= rect.right || pt.y < rect.top || pt.y >= rect.bottom) {
          manager_->SetCursor(ui::Cursor::kArrow);
          Notify(ui::kNotifyMouseLeave);
        }
        break;
      }
      case ui::UIEVENT_BUTTONDOWN: Notify(ui::kNotifyButtonDown); break;
      case ui::UIEVENT_BUTTONUP: Notify(ui::kNotifyClick); break;
      default: break;
    }
  }
  CHorizontalLayoutUI::DoEvent(event);
}

ui::CControlUI* CDialogBuilderCallbackEx::CreateControl(const wchar_t* class_name) {
  if (std::wstring(class_name) == L"HorizontalLayoutUIDerived") return new CHorizontalLayoutUIDerived;
  return nullptr;
}
