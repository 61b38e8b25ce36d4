// Tests of one picture or video tile.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/tile/tile_ui.h"
#include "ui/base/skin.h"
#include "ui/core/button.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

using ui::testing::PumpMessages;

// The cover floats, so showing it leaves the row and its tiles where they are. Its 400 by 300
// area, starting at the window's corner, lies over the middle of the first tile, which the test of
// a covered tile relies on.
constexpr wchar_t kLayout[] = LR"(<Window>
  <VerticalLayout>
    <HorizontalLayout name="row" height="165" inset="10,4,0,4" childpadding="8"/>
    <Control name="below" height="100"/>
    <Control name="cover" float="true" pos="0,0,400,300" visible="false"/>
  </VerticalLayout>
</Window>)";

// Two live tiles side by side in a real window. Pointer and button messages go through the window
// procedure, so the paint manager picks the control under the point. The tests then read the
// result from the visibility of the tile's named parts and from the notifications the window
// recorded.
class TileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    ASSERT_NE(window_.Open(600, 400), nullptr);
    auto* row = window_.Find<ui::CContainerUI>(L"row");
    for (int i = 0; i < 2; ++i) {
      tiles_[i] = new CPicUI(&window_.Manager());
      tiles_[i]->SetShowBar(true);
      row->Add(tiles_[i]);
      // The ids need more than 32 bits: 0x100000007 and 0x100000008. A tag that keeps the low half
      // reads 7 and 8.
      content_[i] = tiles_[i]->SetInfo(L"VID_" + std::to_wstring(i), L"/sdcard/DCIM/VID_" + std::to_wstring(i) + L".mp4",
                                       0x100000000LL + 7 + i);
    }
    // The tiles need positions before a test aims at them. What the set-up queued is delivered
    // before the notes are cleared, so each test starts with an empty record.
    window_.Manager().UpdateLayout();
    PumpMessages();
    window_.ClearNotes();
  }
  void TearDown() override { plat::DestroyWindow(window_.GetHWND()); }

  // Both tiles have parts of the same names, so the search starts at one tile's content instead of
  // the whole window. The result goes unchecked into the callers, so the name has to exist in the
  // tile.
  ui::CControlUI* Part(int tile, const wchar_t* name) {
    return window_.Manager().FindSubControlByName(content_[tile], name);
  }
  bool Shown(int tile, const wchar_t* name) { return Part(tile, name)->IsVisible(); }
  // A pointer move to a point of the window.
  void MoveTo(ui::POINT pt) {
    // SendMessage returns after the window has handled the move, so the hover state can be checked
    // without pumping messages.
    plat::SendMessage(window_.GetHWND(), plat::WM_MOUSEMOVE, 0, plat::MAKELPARAM(pt.x, pt.y));
  }
  // Where a control is now (parts that just showed are laid out first, as a paint would).
  ui::POINT CentreOf(ui::CControlUI* control) {
    window_.Manager().UpdateLayout();
    const ui::RECT pos = control->GetPos();
    return ui::POINT{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
  }
  // The notifications, less the focus changes a press makes.
  std::vector<std::wstring> Notes() {
    std::vector<std::wstring> notes;
    for (const std::wstring& note : window_.Notes()) {
      // rfind with position 0 matches at the start alone: "setfocus:first" is dropped,
      // "click:first" stays.
      if (note.rfind(L"setfocus:", 0) != 0 && note.rfind(L"killfocus:", 0) != 0) notes.push_back(note);
    }
    return notes;
  }
  // True when the three hover parts show together. A false result proves just that one of them is
  // hidden, so a test that needs a certain part gone asks for that part by name.
  bool HoverShown(int tile) { return Shown(tile, L"hotimage") && Shown(tile, L"imginfo") && Shown(tile, L"chkb_img"); }

  TestWindow window_{kLayout};
  CPicUI* tiles_[2] = {};
  ui::CControlUI* content_[2] = {};
};

TEST_F(TileTest, CarriesTheEntryAndShowsItsBarAtRest) {
  EXPECT_EQ(tiles_[0]->GetClass(), L"PicView");
  EXPECT_EQ(tiles_[0]->GetWidth(), kTileWidth);
  EXPECT_EQ(content_[0]->GetTag(), 7u);  // the id's low 32 bits
  EXPECT_EQ(content_[0]->GetUserData(), L"VID_0");
  // The parts carry the entry too, so a click on one can be traced to it: the information mark has
  // the id's tag, the check box the path, whereas the content itself holds the title.
  EXPECT_EQ(Part(0, L"imginfo")->GetTag(), 7u);
  EXPECT_EQ(Part(0, L"chkb_img")->GetUserData(), L"/sdcard/DCIM/VID_0.mp4");
  EXPECT_TRUE(Shown(0, L"imgbar"));
  EXPECT_FALSE(Shown(0, L"chkb_img"));
  EXPECT_FALSE(Shown(0, L"hotimage"));
}

TEST_F(TileTest, HoverFollowsThePointerAcrossTheTilesOwnParts) {
  MoveTo(CentreOf(content_[0]));
  EXPECT_TRUE(HoverShown(0));
  EXPECT_FALSE(Shown(0, L"imgbar"));
  EXPECT_FALSE(HoverShown(1));

  // Onto the tile's check box and its information mark: still the same tile.
  MoveTo(CentreOf(Part(0, L"chkb_img")));
  EXPECT_TRUE(HoverShown(0));
  MoveTo(CentreOf(Part(0, L"imginfo")));
  EXPECT_TRUE(HoverShown(0));
  MoveTo(CentreOf(Part(0, L"chkb_img")));

  // From the check box straight onto the next tile: the first one lets go.
  MoveTo(CentreOf(content_[1]));
  EXPECT_FALSE(HoverShown(0));
  EXPECT_TRUE(Shown(0, L"imgbar"));
  EXPECT_TRUE(HoverShown(1));

  // Out of the window.
  ui::testing::Leave(window_.Manager());
  EXPECT_FALSE(HoverShown(1));
  EXPECT_TRUE(Shown(1, L"imgbar"));
}

TEST_F(TileTest, SomethingDrawnOverTheTileEndsItsHover) {
  MoveTo(CentreOf(content_[0]));
  ASSERT_TRUE(HoverShown(0));
  // No pointer message comes with the cover. The layout gives it its rectangle, and the next move
  // to the unchanged point then finds the cover instead of the tile.
  window_.Find(L"cover")->SetVisible(true);
  window_.Manager().UpdateLayout();
  MoveTo(CentreOf(content_[0]));  // the same point, now over the cover
  EXPECT_FALSE(HoverShown(0));
}

TEST_F(TileTest, ACheckedTileKeepsItsBoxAndHidesItsBarAfterThePointerLeaves) {
  MoveTo(CentreOf(content_[0]));
  static_cast<ui::CCheckBoxUI*>(Part(0, L"chkb_img"))->SetCheck(true);
  // The pointer leaves for a plain control outside the row, so what still shows on the tile comes
  // from its check and not from hovering.
  MoveTo(CentreOf(window_.Find(L"below")));
  EXPECT_TRUE(Shown(0, L"chkb_img"));
  EXPECT_FALSE(Shown(0, L"imgbar"));
  EXPECT_FALSE(Shown(0, L"hotimage"));
  EXPECT_FALSE(Shown(0, L"imginfo"));
}

TEST_F(TileTest, PressAndDoubleClickOnTheContentNotifyForIt) {
  // Notes are written as type and sender name, so the content needs a name to be told from its
  // check box.
  content_[0]->SetName(L"first");
  const ui::POINT pt = CentreOf(content_[0]);
  plat::SendMessage(window_.GetHWND(), plat::WM_LBUTTONDOWN, 0, plat::MAKELPARAM(pt.x, pt.y));
  plat::SendMessage(window_.GetHWND(), plat::WM_LBUTTONUP, 0, plat::MAKELPARAM(pt.x, pt.y));
  PumpMessages();
  EXPECT_EQ(Notes(), std::vector<std::wstring>{L"click:first"});

  window_.ClearNotes();
  plat::SendMessage(window_.GetHWND(), plat::WM_LBUTTONDBLCLK, 0, plat::MAKELPARAM(pt.x, pt.y));
  // The click at once, the preview request from the queue.
  EXPECT_EQ(Notes(), std::vector<std::wstring>{L"click:first"});
  PumpMessages();
  EXPECT_EQ(Notes(), (std::vector<std::wstring>{L"click:first", L"photo_preview:first"}));
  EXPECT_FALSE(Shown(0, L"hotimage"));

  // The check box's own click is the check box's.
  window_.ClearNotes();
  MoveTo(CentreOf(window_.Find(L"below")));
  // Leaving and entering again brings the hover parts back. The check box has to be visible and
  // laid out before a click can land on it.
  MoveTo(CentreOf(content_[0]));
  window_.Manager().UpdateLayout();
  ASSERT_TRUE(ui::testing::Click(window_.Manager(), L"chkb_img"));
  PumpMessages();
  const std::vector<std::wstring> notes = Notes();
  // Counting the two clicks leaves room for other notifications the check box may send when it
  // turns.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), L"click:chkb_img"), 1);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), L"click:first"), 0);
}

TEST_F(TileTest, ATileThatTakesNoMouseLeavesItToItsParent) {
  // The mouse is turned off on the outer tile, while the messages below aim at the content inside
  // it. The setting therefore has to hold for the content as well: no hover, no click and no
  // preview request.
  tiles_[0]->SetMouseEnabled(false);
  MoveTo(CentreOf(content_[0]));
  plat::SendMessage(window_.GetHWND(), plat::WM_LBUTTONDBLCLK, 0, plat::MAKELPARAM(CentreOf(content_[0]).x, CentreOf(content_[0]).y));
  PumpMessages();
  EXPECT_FALSE(HoverShown(0));
  EXPECT_TRUE(Notes().empty());
}

}  // namespace
