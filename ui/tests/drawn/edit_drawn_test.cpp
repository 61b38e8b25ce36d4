// Edits hosted as native text widgets on a real display.
#include <gtest/gtest.h>

#include "ui/backend/display.h"
#include "ui/backend/display_gtk.h"
#include "ui/controls/edit.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_input.h"
#include "ui/tests/drawn/x_window_manager.h"
#include "ui/tests/support/test_window.h"
#include "ui/windows/window_frame.h"

namespace {

using ui::testing::PumpUntil;

// Returns once the display drew the window again (native widgets placed and filled).
void WaitDrawn(ui::HWND hwnd) {
  ASSERT_TRUE(ui::CaptureWindowImage(hwnd, std::string(QUIL_TEST_BIN_DIR) + "/drawn_edit.png"));
}

TEST(EditDrawnTest, TypingInTheNativeWidgetReachesTheControlAndItsNotifiers) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  TestWindow window(LR"(<Window><VerticalLayout inset="10,10,10,10">
      <Edit name="edt" height="30" text="起"/><Control/></VerticalLayout></Window>)");
  ASSERT_NE(window.Open(300, 120), nullptr);
  ui::SetWindowPos(window, nullptr, 50, 60, 0, 0, plat::SWP_NOSIZE);
  window.ShowWindow(true);
  auto* edit = window.Find<ui::CEditUI>(L"edt");
  WaitDrawn(window);
  ClickAt(50 + 200, 60 + 25);
  ASSERT_TRUE(PumpUntil([&] { return window.Manager().GetFocus() == edit; }));
  TypeKeys("ab\n");
  ASSERT_TRUE(PumpUntil([&] {
    const auto notes = window.Notes();
    return std::find(notes.begin(), notes.end(), L"return:edt") != notes.end();
  }));
  EXPECT_EQ(edit->GetText(), L"起ab");
  // Text the program sets shows in the widget and typing goes on from it, without a
  // "textchanged" of its own.
  window.ClearNotes();
  edit->SetText(L"新");
  WaitDrawn(window);
  TypeKeys("c");
  ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == L"新c"; }));
  EXPECT_EQ(window.Notes(), std::vector<std::wstring>{L"textchanged:edt"});
  plat::DestroyWindow(window.GetHWND());
}

// The text takes the keyboard some time after the window's focus went to it; a Tab pressed in
// between moves the window's focus on, and the text's late focus must not take it back.
TEST(EditDrawnTest, AQuickTabPastATextLeavesTheFocusWhereTheTabPutIt) {
  XWindowManager desktop;
  ASSERT_TRUE(desktop.Running()) << desktop.Why();
  TestWindow window(LR"(<Window><VerticalLayout inset="10,10,10,10">
      <Button name="first" height="30"/><Edit name="edt" height="30"/><Button name="last" height="30"/>
      <Control/></VerticalLayout></Window>)");
  ASSERT_NE(window.Open(300, 160), nullptr);
  window.ShowWindow(true);
  const XWindowManager::Window shown = desktop.WaitForTitle("test");
  ASSERT_TRUE(shown != 0 && desktop.WaitForFocus(shown));
  WaitDrawn(window);
  ui::CPaintManagerUI& manager = window.Manager();
  for (int round = 0; round < 3; ++round) {
    manager.SetFocus(window.Find(L"first"));
    manager.MoveFocus(true);
    ASSERT_EQ(manager.GetFocus(), window.Find(L"edt"));
    manager.MoveFocus(true);
    WaitDrawn(window);
    ASSERT_TRUE(desktop.Ping(shown));
    for (int i = 0; i < 20; ++i) ui::testing::PumpMessages();
    ASSERT_EQ(manager.GetFocus(), window.Find(L"last")) << "round " << round;
  }
  // The keys still reach the window.
  PressKeys("Tab");
  EXPECT_TRUE(PumpUntil([&] { return manager.GetFocus() == window.Find(L"first"); }));
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
