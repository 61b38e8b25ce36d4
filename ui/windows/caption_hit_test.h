// The non-client hit test of the program's caption-less windows: a point in the layout's
// caption band is the caption (it drags the window), unless a control of one of the client
// classes is under it.
#pragma once

#include <initializer_list>

#include "ui/core/paint_manager.h"

// HTCAPTION or HTCLIENT for a screen point (WM_NCHITTEST's lParam).
ui::LRESULT CaptionHitTest(ui::HWND hwnd, ui::CPaintManagerUI& manager, ui::LPARAM screen_point,
                           std::initializer_list<const wchar_t*> client_classes);
