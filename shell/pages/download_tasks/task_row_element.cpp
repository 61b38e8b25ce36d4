/*
 * Turns mouse enter and leave events into notifications through the paint manager, then passes the
 * event on to the base list element; a row without a manager skips the notification.
 */
#include "shell/pages/download_tasks/task_row_element.h"

#include "ui/core/paint_manager.h"

void CListContainerElementUIDerived::DoEvent(ui::TEventUI& event) {
  if ((event.Type == ui::UIEVENT_MOUSEENTER || event.Type == ui::UIEVENT_MOUSELEAVE) && manager_) {
    ui::TNotifyUI msg;
    msg.sType = event.Type == ui::UIEVENT_MOUSEENTER ? ui::kNotifyMouseEnter : ui::kNotifyMouseLeave;
    msg.pSender = this;
    msg.ptMouse = event.ptMouse;
    manager_->SendNotify(msg);
  }
  CListContainerElementUI::DoEvent(event);
}
