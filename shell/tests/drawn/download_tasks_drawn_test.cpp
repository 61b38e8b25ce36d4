// The download-task window and the tile list as real windows on an X display, with real
// input: the caption moves the window, its close button hides it and it shows again; a drag
// in the tile list scrolls it and ends with the button.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/image/image.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/pages/recommend/tile_list_ui.h"
#include "shell/tests/support/tile_window.h"
#include "ui/backend/display_gtk.h"
#include "ui/base/skin.h"
#include "ui/core/paint_manager.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_input.h"

namespace {

// Each test waits until its window is visible and captures it before using the pointer, then aims
// in screen coordinates taken from the window's current rectangle. The download window gets its
// rows as tagged events posted to its worker, so they appear some time after the post and have to
// be awaited. A drag is judged by its result, the window's new rectangle or the list's scroll
// position, polled while messages are pumped.
TEST(DrawnDownloadTasksTest, CaptionMovesTheWindowAndItsCloseOnlyHidesIt) {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  ASSERT_TRUE(ui::Display().IsDrawn());
  CAppDownloadManagerUI window;
  ASSERT_TRUE(window.Create(nullptr, nullptr));
  const ui::HWND hwnd = window.GetHWND();
  for (const char* id : {"11", "12"}) {
    CTaggedMsgBuilder added;
    added.Begin(217);
    for (const auto& [tag, text] : std::vector<std::pair<std::uint32_t, std::string>>{
             {kTagAppId, id}, {kTagAppName, "天气"}, {kTagSize, "1.0MB/2.0MB"}, {kTagTaskState, "4"}, {kTagPercent, "50"}}) {
      added.AddText(tag, text);
    }
    PostCopyToThread(added.Size(), window.WorkerThreadId(), kMsgTaskAdded, added.Data());
  }
  window.CenterAndShow();
  // Task 12 is posted last, so its row is the one to wait for before the capture.
  ASSERT_TRUE(PumpUntil([&] { return plat::IsWindowVisible(hwnd) && window.FindRow(L"12") != nullptr; }));
  const std::string shot = std::string(QUIL_TEST_BIN_DIR) + "/drawn_download_tasks.png";
  ASSERT_TRUE(ui::CaptureWindowImage(hwnd, shot));
  plat::Image image;
  ASSERT_TRUE(image.LoadFromFile(std::wstring(shot.begin(), shot.end())));
  // The caption band at y = 20, the same height at which the drag below presses.
  EXPECT_EQ(image.GetPixel(300, 20), (plat::Rgba{0x2D, 0x8C, 0xF0, 0xFF}));

  ui::RECT start;
  ui::GetWindowRect(hwnd, &start);
  // The pointer goes 60 to the right and 40 down, and the window must move by exactly that.
  DragFromTo(start.left + 100, start.top + 20, start.left + 160, start.top + 60);
  ui::RECT moved;
  EXPECT_TRUE(PumpUntil([&] {
    ui::GetWindowRect(hwnd, &moved);
    return moved.left == start.left + 60 && moved.top == start.top + 40;
  })) << moved.left << "," << moved.top;

  ui::POINT close;
  ASSERT_TRUE(ui::testing::ControlCentre(window.PaintManager(), L"btn_close", &close));
  // The button's centre is relative to the window, so it is added to the moved position, not to
  // the starting one.
  ClickAt(moved.left + close.x, moved.top + close.y);
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindowVisible(hwnd); }));
  // Hidden but not destroyed: the same handle must become visible again below.
  EXPECT_TRUE(plat::IsWindow(hwnd));
  window.CenterAndShow();
  EXPECT_TRUE(PumpUntil([&] { return plat::IsWindowVisible(hwnd); }));
  window.Release();
}

TEST(DrawnDownloadTasksTest, ARealDragScrollsTheTilesAndEndsWithTheButton) {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  TileWindow window(L"bkcolor=\"#FFFFFFFF\"");
  ASSERT_NE(window.Open(360, 220), nullptr);
  CTileListUI* tiles = window.Tiles();
  ASSERT_NE(tiles, nullptr);
  // Forty tiles are more than the 360 by 220 window can show, which gives the drag something to
  // scroll.
  for (int i = 0; i < 40; ++i) tiles->AddAppTile(L"App " + std::to_wstring(i), L"", 1000 + i);
  window.ShowWindow(true, true);
  ASSERT_TRUE(PumpUntil([&] { return plat::IsWindowVisible(window.GetHWND()); }));
  // Drawn on the screen before the pointer comes.
  ASSERT_TRUE(ui::CaptureWindowImage(window.GetHWND(), std::string(QUIL_TEST_BIN_DIR) + "/drawn_tiles.png"));
  ui::RECT rect;
  ui::GetWindowRect(window.GetHWND(), &rect);
  // Pressed on a tile's name, dragged 100 pixels up: the tiles follow.
  DragFromTo(rect.left + 40, rect.top + 180, rect.left + 40, rect.top + 80);
  // The pointer travels 100 pixels but 80 are enough, so a little of the way may pass without
  // scrolling. The drag must also be over, since the button has been let go.
  EXPECT_TRUE(PumpUntil([&] { return !tiles->IsDragging() && tiles->GetScrollPos().cy >= 80; }))
      << tiles->GetScrollPos().cy << " dragging " << tiles->IsDragging() << " range "
      << tiles->GetScrollRange().cy << " at " << rect.left << "," << rect.top;
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
