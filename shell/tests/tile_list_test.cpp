// The tile list: the kinetic numbers as one table, and dragging in a headless window (the
// content follows the mouse; a drag whose button-up never came ends).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "shell/pages/recommend/tile_list_ui.h"
#include "shell/tests/support/tile_window.h"
#include "ui/base/skin.h"
#include "ui/testing/test_driver.h"

namespace {

const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

TEST(KineticScroll, WheelNotchesAndFlingsAsATable) {
  const struct {
    const char* name;
    std::function<void(KineticScroll&)> act;
    int delta;
    unsigned steps;
    int first_step;
  } cases[] = {
      {"one notch up from rest", [](KineticScroll& k) { k.Wheel(true); }, 8, 10, 6},
      {"one notch down from rest", [](KineticScroll& k) { k.Wheel(false); }, -8, 10, -6},
      {"twenty notches up stop at 100",
       [](KineticScroll& k) {
         for (int i = 0; i < 20; ++i) k.Wheel(true);
       },
       100, 50, 96},
      {"a notch down while going up turns by 12",
       [](KineticScroll& k) {
         k.Wheel(true);
         k.Wheel(false);
       },
       -4, 10, -3},
      {"a notch up adds to what remains",
       [](KineticScroll& k) {
         k.Wheel(true);
         k.Step();
         k.Wheel(true);
       },
       14, 15, 12},
      {"a fast fling down is 120", [](KineticScroll& k) { k.Fling(300); }, 120, 50, 115},
      {"a fast fling up is -120", [](KineticScroll& k) { k.Fling(-500); }, -120, 50, -115},
      {"a slow fling", [](KineticScroll& k) { k.Fling(30); }, 30, 25, 27},
  };
  for (const auto& c : cases) {
    KineticScroll k;
    c.act(k);
    EXPECT_EQ(k.delta, c.delta) << c.name;
    EXPECT_EQ(k.count, c.steps) << c.name;
    EXPECT_EQ(k.left, c.steps) << c.name;
    EXPECT_EQ(k.Step(), c.first_step) << c.name;
  }
  // A run ends: its steps shrink to nothing.
  KineticScroll k;
  k.Wheel(true);
  int moved = 0;
  while (k.left > 0) moved += k.Step();
  EXPECT_EQ(k.Step(), 0);
  EXPECT_GT(moved, 8);
}

TEST(TileList, TilesAndDragging) {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  TileWindow window;
  ASSERT_NE(window.Open(300, 220), nullptr);
  CTileListUI* tiles = window.Tiles();
  ASSERT_NE(tiles, nullptr);
  ASSERT_TRUE(tiles->AddAppTile(L"象棋", L"", 5008));
  EXPECT_EQ(tiles->GetItemAt(0)->GetUserData(), L"5008");
  for (int i = 0; i < 20; ++i) tiles->AddBlankTile();
  EXPECT_EQ(tiles->GetItemAt(1)->GetUserData(), L"0");
  window.Manager().UpdateLayout();
  ASSERT_GT(tiles->GetScrollRange().cy, 100);
  const plat::HWND hwnd = window.GetHWND();
  const auto at = [](int x, int y) { return plat::MAKELPARAM(x, y); };
  ui::CPaintManagerUI& pm = window.Manager();
  const auto tick = [&] { ui::testing::FireTimer(pm, L"tiles", CTileListUI::kScrollTimer); };

  // The content follows the mouse, held by the hand: 40 pixels up scrolls 40 down.
  EXPECT_EQ(pm.GetCursor(), ui::Cursor::kArrow);
  plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(150, 150));
  EXPECT_TRUE(tiles->IsDragging());
  EXPECT_EQ(pm.GetCursor(), ui::Cursor::kHand);
  EXPECT_NE(pm.FindTimer(tiles, CTileListUI::kScrollTimer), 0u);
  plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, plat::MK_LBUTTON, at(150, 110));
  tick();
  EXPECT_EQ(tiles->GetScrollPos().cy, 40);
  // Released without moving since the last step: no fling, the timer stops.
  plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, at(150, 110));
  EXPECT_FALSE(tiles->IsDragging());
  EXPECT_EQ(pm.GetCursor(), ui::Cursor::kArrow);
  EXPECT_EQ(pm.FindTimer(tiles, CTileListUI::kScrollTimer), 0u);

  // Released while moving: a fling that slows down and ends.
  plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(150, 150));
  tick();
  plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, at(150, 120));
  EXPECT_EQ(tiles->Kinetics().delta, -30);
  const int before = tiles->GetScrollPos().cy;
  tick();
  EXPECT_EQ(tiles->GetScrollPos().cy, before + 27);
  for (int i = 0; i < 40; ++i) tick();
  EXPECT_EQ(pm.FindTimer(tiles, CTileListUI::kScrollTimer), 0u);

  // The button went up outside the window and its release never came: the next move ends it.
  plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(150, 150));
  plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, at(150, 90));
  EXPECT_FALSE(tiles->IsDragging());
  EXPECT_EQ(pm.FindTimer(tiles, CTileListUI::kScrollTimer), 0u);

  // The wheel: a notch down from the top scrolls down.
  tiles->SetScrollPos(ui::SIZE{0, 0});
  ASSERT_TRUE(ui::testing::Scroll(pm, L"tiles", -1));
  tick();
  EXPECT_EQ(tiles->GetScrollPos().cy, 6);
  plat::DestroyWindow(hwnd);
}

}  // namespace
