// A window holding one tile list named "tiles", for the tile list's headless and drawn tests.
#pragma once

#include <string>

#include "shell/pages/recommend/tile_list_ui.h"
#include "ui/tests/support/test_window.h"

class TileWindow : public TestWindow, public ui::IDialogBuilderCallback {
 public:
  // attributes: more of the tile list's attributes, e.g. its background.
  explicit TileWindow(const std::wstring& attributes = L"")
      : TestWindow(L"<Window><TileView name=\"tiles\" " + attributes + L"/></Window>", this) {}

  ui::CControlUI* CreateControl(const wchar_t* name) override {
    return std::wstring(name) == L"TileView" ? new CTileListUI : nullptr;
  }
  CTileListUI* Tiles() { return Find<CTileListUI>(L"tiles"); }
};
