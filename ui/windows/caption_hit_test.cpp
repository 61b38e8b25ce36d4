/*
 * Turns a screen point into client coordinates, tests it against the caption band, then lets the
 * class of the control under it decide.
 */
#include "ui/windows/caption_hit_test.h"

#include "ui/display/window_frame.h"

ui::LRESULT CaptionHitTest(ui::HWND hwnd, ui::CPaintManagerUI& manager, ui::LPARAM screen_point,
                           std::initializer_list<const wchar_t*> client_classes) {
  ui::POINT pt{plat::GET_X_LPARAM(screen_point), plat::GET_Y_LPARAM(screen_point)};
  ui::ScreenToClient(hwnd, &pt);
  ui::RECT client;
  ui::GetClientRect(hwnd, &client);
  const ui::RECT caption = manager.GetCaptionRect();
  // Left and right are insets, top and bottom are positions: {0, 0, 50, 30} in a client 400 wide
  // covers x 0 to 349 and y 0 to 29.
  if (pt.x < client.left + caption.left || pt.x >= client.right - caption.right || pt.y < caption.top ||
      pt.y >= caption.bottom) {
    return plat::HTCLIENT;
  }
  ui::CControlUI* control = manager.FindControl(pt);
  if (!control) return plat::HTCLIENT;
  const std::wstring name = control->GetClass();
  for (const wchar_t* client_class : client_classes) {
    if (name == client_class) return plat::HTCLIENT;
  }
  return plat::HTCAPTION;
}
