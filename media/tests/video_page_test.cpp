// Tests of the video page.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/manager/media_store.h"
#include "media/tests/support/grid_page_window.h"
#include "media/video/video_page.h"
#include "platform/base/code_page.h"
#include "ui/core/button.h"
#include "ui/testing/test_driver.h"

namespace {

// Seven videos of May and three of April, newest first.
const std::vector<std::pair<int, int>> kSevenAndThree = {{5, 9}, {5, 8}, {5, 7}, {5, 6}, {5, 5},
                                                         {5, 4}, {5, 3}, {4, 3}, {4, 2}, {4, 1}};

// The video page inside a window with a real manager and store. The tests put entries into the
// store, call the page's load steps by hand in place of a phone's answers, and pass clicks
// straight to the page's Notify. They then compare the lines of the grid, the selection kept by
// path and the state of the toolbar.
class VideoPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.Select(kMediaVideo);
    page_ = window_.PageOf<CVideoUI>(kMediaVideo);
    // The store is filled first because Fill builds the tiles from it. Reset puts the page into
    // its loading state and OnLoadDone ends that, which makes the refresh button usable. The
    // layout comes last, so the tests see the grid at its real size.
    window_.Manager().Store(kMediaVideo).Replace(DatedEntries(kSevenAndThree), 10);
    page_->Reset(true);
    page_->Fill();
    page_->OnLoadDone();
    window_.Layout();
  }

  ui::CContainerUI* Grid() { return static_cast<ui::CContainerUI*>(page_->Control(L"grid_video")); }
  // "H" for a month's header, "R<n>" for a row of n tiles.
  std::vector<std::string> Shape() {
    // Seven and three entries at five tiles a row give H, R5, R2, H, R3. The grid holds controls
    // just for lines in or near the view, so this is the whole list as long as the list is short
    // enough for the window.
    std::vector<std::string> shape;
    for (int i = 0; i < Grid()->GetCount(); ++i) {
      ui::CControlUI* line = Grid()->GetItemAt(i);
      if (line->GetName() == L"grpnameitem") {
        shape.push_back("H");
      } else {
        auto* row = static_cast<ui::CContainerUI*>(window_.Paint().FindSubControlByName(line, L"piclayout"));
        shape.push_back("R" + std::to_string(row->GetCount()));
      }
    }
    return shape;
  }
  // Null once the entry has left the grid. Look the tile up again after a step that lays the grid
  // out anew, as a control from the earlier layout may be gone.
  ui::CControlUI* Tile(int id) { return page_->Grid().TileOf(L"/sdcard/DCIM/" + std::to_wstring(id) + L".mp4"); }
  ui::CControlUI* Part(ui::CControlUI* tile, const wchar_t* name) { return window_.Paint().FindSubControlByName(tile, name); }
  bool Enabled(const wchar_t* name) { return page_->Control(name)->IsEnabled(); }
  // A click as the page gets it from the app manager page.
  void Click(ui::CControlUI* control) {
    ui::TNotifyUI msg;
    msg.sType = ui::kNotifyClick;
    msg.pSender = control;
    page_->Notify(msg);
  }
  // The layer turns a check box before it tells of the click.
  void ClickBox(ui::CControlUI* box) {
    auto* check = static_cast<ui::CCheckBoxUI*>(box->GetInterface(L"CheckBox"));
    // The page reads the box's new state when the click arrives, so the turn has to come before
    // Click. Two calls in a row therefore check and then uncheck.
    check->SetCheck(!check->GetCheck());
    Click(box);
  }

  GridPageWindow window_{1000, 700};
  CVideoUI* page_ = nullptr;
};

TEST_F(VideoPageTest, MonthsGetAHeaderAndRowsOfTilesWithTheirLength) {
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R5", "R2", "H", "R3"}));
  EXPECT_EQ(Part(Grid()->GetItemAt(0), L"lab_grpname")->GetText(), L"2024-05");
  ui::CControlUI* tile = Tile(1);
  ASSERT_NE(tile, nullptr);
  // The expected texts fix the formats: the length as hours, minutes and seconds of two digits
  // each, and the tooltip as name, day and size on three lines.
  EXPECT_EQ(Part(tile, L"imgbar")->GetText(), L"时长：00:00:07");
  EXPECT_TRUE(Part(tile, L"imgbar")->IsVisible());
  EXPECT_EQ(Part(tile, L"imginfo")->GetToolTip(), L"名称：1\n日期：2024-05-09\n大小：2MB");
  EXPECT_TRUE(page_->Control(L"title_video")->IsVisible());
  EXPECT_FALSE(page_->Control(L"vlayout_nullvideo")->IsVisible());
  EXPECT_TRUE(Enabled(L"btn_refre_video"));
  // Delete and export need a selection, and nothing is checked yet. Refresh depends on the end of
  // loading instead.
  EXPECT_FALSE(Enabled(L"btn_del_video"));
  EXPECT_FALSE(Enabled(L"btn_export_video"));
}

TEST_F(VideoPageTest, CheckingByTileMonthAndAll) {
  // A click on a tile checks it; a second one unchecks it.
  Click(Tile(2));
  EXPECT_EQ(page_->Selection(), std::list<std::wstring>{L"/sdcard/DCIM/2.mp4"});
  EXPECT_TRUE(Enabled(L"btn_del_video"));
  EXPECT_TRUE(Enabled(L"btn_export_video"));
  Click(Tile(2));
  EXPECT_FALSE(page_->HasSelection());
  EXPECT_FALSE(Enabled(L"btn_del_video"));
  EXPECT_FALSE(Enabled(L"btn_export_video"));

  // April's box: exactly April's three.
  ClickBox(Part(Grid()->GetItemAt(3), L"chkb_grpall"));
  std::list<std::wstring> selection = page_->Selection();
  // The order of the selection is not under test, so it is sorted first. The sort compares text,
  // which puts 10.mp4 before 8.mp4.
  selection.sort();
  EXPECT_EQ(selection, (std::list<std::wstring>{L"/sdcard/DCIM/10.mp4", L"/sdcard/DCIM/8.mp4", L"/sdcard/DCIM/9.mp4"}));
  EXPECT_TRUE(Part(Tile(8), L"chkb_img")->IsVisible());
  EXPECT_FALSE(Part(Tile(8), L"imgbar")->IsVisible());

  // The tile's own box.
  ClickBox(Part(Tile(8), L"chkb_img"));
  EXPECT_FALSE(page_->IsSelected(L"/sdcard/DCIM/8.mp4"));

  // Videos 9 and 10 are still checked from April's box and 8 is not. Checking all adds the missing
  // ones without counting those two twice, hence ten.
  ClickBox(page_->Control(L"chk_all_video"));
  EXPECT_EQ(page_->Selection().size(), 10u);
  ClickBox(page_->Control(L"chk_all_video"));
  EXPECT_FALSE(page_->HasSelection());
  EXPECT_FALSE(Enabled(L"btn_del_video"));
}

TEST_F(VideoPageTest, AWiderWindowLaysTheGridOutAgainFromWhatIsStored) {
  Click(Tile(9));
  // Here the width is in place before the mode changes. Mode 0 is the maximised window, where the
  // tiles per row follow the width: with eight to a row May's seven fit in one, where five to a
  // row needed two.
  window_.Window().ResizeClient(1400, 700);
  window_.Layout();
  page_->SetMode(0);
  window_.Layout();
  EXPECT_EQ(page_->TilesPerRow(), 8);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R7", "H", "R3"}));
  EXPECT_TRUE(page_->IsSelected(L"/sdcard/DCIM/9.mp4"));
  // The tile is looked up again after the new layout. Its box has to show the check made before,
  // which is kept by path and not in the control.
  EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(Part(Tile(9), L"chkb_img"))->GetCheck());
  EXPECT_TRUE(Enabled(L"btn_refre_video"));
  // The window is still 1400 wide, yet mode 1 goes back to five tiles a row.
  page_->SetMode(1);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R5", "R2", "H", "R3"}));
}

TEST_F(VideoPageTest, AMaximiseWhoseWidthArrivesAfterTheModeFollowsTheWidth) {
  Click(Tile(9));
  // The mode arrives while the window is still 1000 wide, so the rows stay at five. The later
  // layout at 1400 has to change them to eight without a second SetMode.
  page_->SetMode(0);
  window_.Layout();
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R5", "R2", "H", "R3"}));
  window_.Window().ResizeClient(1400, 700);
  window_.Layout();
  EXPECT_EQ(page_->TilesPerRow(), 8);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R7", "H", "R3"}));
  EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(Part(Tile(9), L"chkb_img"))->GetCheck());
  // Restored, the count stays the normal one whatever the width.
  page_->SetMode(1);
  window_.Layout();
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R5", "R2", "H", "R3"}));
}

TEST_F(VideoPageTest, AMaximiseWhileTheListLoadsKeepsThePageLoading) {
  // An empty store during loading looks the same as a phone without videos. The page tells them
  // apart by whether OnLoadDone has been called, so the mode change here must not bring up the
  // empty-state panel.
  window_.Manager().Store(kMediaVideo).Replace(MediaEntries(), 0);
  page_->Reset(false);
  page_->SetMode(0);
  EXPECT_FALSE(page_->Control(L"vlayout_nullvideo")->IsVisible());
  EXPECT_TRUE(page_->Control(L"gif_refreshing_video")->IsVisible());
  EXPECT_FALSE(Enabled(L"btn_refre_video"));
  // The list arrives: tiles, and no empty-state panel beside them.
  window_.Manager().Store(kMediaVideo).Replace(DatedEntries(kSevenAndThree), 10);
  page_->Fill();
  page_->OnLoadDone();
  window_.Layout();
  EXPECT_EQ(page_->Shown().size(), 10u);
  EXPECT_FALSE(page_->Control(L"vlayout_nullvideo")->IsVisible());
  EXPECT_FALSE(page_->Control(L"gif_refreshing_video")->IsVisible());
  // A loaded empty list shows its panel through a mode change.
  window_.Manager().Store(kMediaVideo).Replace(MediaEntries(), 0);
  page_->Reset(false);
  page_->OnLoadDone();
  page_->SetMode(1);
  EXPECT_TRUE(page_->Control(L"vlayout_nullvideo")->IsVisible());
}

TEST_F(VideoPageTest, AThumbnailAfterTheFillGoesOnTheTileThatIsThere) {
  // The control is kept to show that a late thumbnail is set on the existing tile and does not
  // rebuild the grid. Id 99 has no entry and is passed over; the empty path for 4 leaves that tile
  // without a picture.
  ui::CControlUI* tile = Tile(3);
  page_->FillThumbBitmap({{3, L"/thumbs/3.jpg"}, {99, L"/thumbs/99.jpg"}, {4, L""}});
  EXPECT_EQ(Tile(3), tile);
  EXPECT_EQ(Part(tile, L"thumb")->GetBkImage(), L"/thumbs/3.jpg");
  EXPECT_EQ(Part(Tile(4), L"thumb")->GetBkImage(), L"");
}

TEST_F(VideoPageTest, DeletedVideosLeaveAndTheOthersKeepTheirChecks) {
  for (int id : {1, 2, 3}) Click(Tile(id));
  // The phone deleted two of the three.
  page_->OnDeleteDone({L"/sdcard/DCIM/1.mp4", L"/sdcard/DCIM/2.mp4"});
  // OnDeleteDone takes the entries out of the store itself. May drops from seven to five, so its
  // second row goes, and video 3, which was checked but not reported as deleted, stays selected.
  EXPECT_EQ(window_.Manager().Store(kMediaVideo).Size(), 8u);
  EXPECT_EQ(Tile(1), nullptr);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"H", "R5", "H", "R3"}));
  EXPECT_EQ(page_->Selection(), std::list<std::wstring>{L"/sdcard/DCIM/3.mp4"});
  EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(Part(Tile(3), L"chkb_img"))->GetCheck());
  EXPECT_TRUE(Enabled(L"btn_del_video"));

  // The last ones go: the empty-state panel.
  window_.Manager().Store(kMediaVideo).Replace(DatedEntries({{5, 9}}), 1);
  page_->Fill();
  page_->OnDeleteDone({L"/sdcard/DCIM/1.mp4"});
  // The month's header leaves with its last tile, so the grid has no lines at all.
  EXPECT_EQ(Grid()->GetCount(), 0);
  EXPECT_TRUE(page_->Control(L"vlayout_nullvideo")->IsVisible());
}

TEST_F(VideoPageTest, ClearHidesThePageAndAnExportEndUnchecksAll) {
  ClickBox(page_->Control(L"chk_all_video"));
  // Everything is checked first, so the end of the export has three places to reset: the
  // selection, the tiles' boxes and the toolbar's own box.
  page_->OnTransferDone(kTransferExportVideo);
  EXPECT_FALSE(page_->HasSelection());
  EXPECT_FALSE(static_cast<ui::CCheckBoxUI*>(Part(Tile(1), L"chkb_img"))->GetCheck());
  EXPECT_FALSE(static_cast<ui::CCheckBoxUI*>(page_->Control(L"chk_all_video"))->GetCheck());

  page_->Clear();
  EXPECT_FALSE(page_->Control(L"title_video")->IsVisible());
  EXPECT_EQ(Grid()->GetCount(), 0);
  // Clear empties the store along with the grid, so a later Fill would find nothing to show until
  // new entries are stored.
  EXPECT_TRUE(window_.Manager().Store(kMediaVideo).Empty());
}

}  // namespace

namespace {

// The toolbar's buttons stay where a person aims while a list loads: the loading sign takes its
// room from the space beside them, not from their places.
TEST(MediaToolbars, TheButtonsStayPutWhenTheLoadingSignComesAndGoes) {
  const struct {
    int type;
    const wchar_t* tab;
    const wchar_t* sign;
  } kTabs[] = {{kMediaCameraPhotos, L"camera", L"gif_refreshing_camera"},
               {kMediaPictures, L"exceptcamera", L"gif_refreshing_exceptcamera"},
               {kMediaMusic, L"audio", L"gif_refreshing_audio"},
               {kMediaVideo, L"video", L"gif_refreshing_video"}};
  // One window serves the four tabs in turn. A failed ASSERT ends the whole test, so the tabs
  // after it are not tried.
  GridPageWindow window;
  for (const auto& tab : kTabs) {
    window.Select(tab.type);
    CFileManagerBase* page = window.Manager().Page(tab.type);
    window.Manager().Store(tab.type).Replace(MediaEntries(), 0);
    page->Reset(false);
    window.Layout();
    // Without this check the test could compare two layouts that both lack the sign, and pass
    // without proving anything.
    ASSERT_TRUE(window.Paint().FindControl(tab.sign)->IsVisible()) << plat::WideToUtf8(tab.tab);
    std::vector<ui::RECT> loading;
    const std::wstring tab_name = tab.tab;
    const std::vector<std::wstring> buttons = {L"btn_add_" + tab_name, L"btn_export_" + tab_name,
                                               L"btn_del_" + tab_name, L"btn_refre_" + tab_name};
    // The names are built from the tab, such as btn_add_video, and their rectangles are kept in
    // the same order for the comparison by index below.
    for (const std::wstring& button : buttons) loading.push_back(window.Paint().FindControl(button)->GetPos());
    page->OnLoadDone();
    // Hiding the sign moves nothing until the next layout. Without this call the old rectangles
    // would be compared with themselves.
    window.Layout();
    ASSERT_FALSE(window.Paint().FindControl(tab.sign)->IsVisible()) << plat::WideToUtf8(tab.tab);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(window.Paint().FindControl(buttons[i])->GetPos(), loading[i]) << plat::WideToUtf8(buttons[i]);
    }
  }
}

}  // namespace
