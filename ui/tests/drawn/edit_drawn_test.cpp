// Edits hosted as native text widgets on a real display.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/code_page.h"

#include "ui/backend/display_gtk.h"
#include "ui/core/edit.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_input.h"
#include "ui/tests/drawn/x_window_manager.h"
#include "ui/tests/support/test_window.h"

namespace {

using ui::testing::PumpUntil;

std::string Text(const ui::RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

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

// Boxes as low as a line of text, a multi-line one among them, each right above a button: the
// native widget covers exactly its drawn box, so the whole button, its top half too, takes
// clicks.
TEST(EditDrawnTest, ANativeWidgetLiesExactlyInItsDrawnBox) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  TestWindow window(LR"(<Window><VerticalLayout inset="10,10,10,10">
      <RichEdit name="low_multi" height="30" textpadding="6,6,6,6"/><Button name="btn_multi" height="34"/>
      <RichEdit name="multi" height="110" textpadding="6,6,6,6"/><Button name="btn_tall" height="34"/>
      <Edit name="single" height="24" textpadding="6,0,6,0"/><Button name="btn_single" height="34"/>
      <Control/></VerticalLayout></Window>)");
  ASSERT_NE(window.Open(300, 340), nullptr);
  ui::SetWindowPos(window, nullptr, 50, 60, 0, 0, plat::SWP_NOSIZE);
  window.ShowWindow(true);
  WaitDrawn(window);
  const std::vector<ui::NativeWidgetPlace> natives = ui::ShownNativeWidgets(window);
  EXPECT_EQ(natives.size(), 3u);
  for (const ui::NativeWidgetPlace& native : natives) {
    EXPECT_EQ(Text(native.rect), Text(native.control->GetPos())) << plat::WideToUtf8(native.control->GetName());
  }
  for (const wchar_t* name : {L"btn_multi", L"btn_tall", L"btn_single"}) {
    const ui::RECT button = window.Find(name)->GetPos();
    window.ClearNotes();
    ClickAt(50 + (button.left + button.right) / 2, 60 + button.top + 3);
    EXPECT_TRUE(PumpUntil([&] {
      const auto notes = window.Notes();
      return std::find(notes.begin(), notes.end(), L"click:" + std::wstring(name)) != notes.end();
    })) << plat::WideToUtf8(name);
  }
  plat::DestroyWindow(window.GetHWND());
}

// Two boxes showing their hints and a button: what is typed right after a click goes to the box
// clicked, however quickly it follows, and wherever the keyboard was before. (No window manager:
// one holds a click until it has looked at it, while keys go on.)
TEST(EditDrawnTest, TypingRightAfterAClickGoesToTheBoxClicked) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  TestWindow window(LR"(<Window><VerticalLayout inset="10,10,10,10" childpadding="10">
      <Button name="btn" height="24"/><RichEdit name="desc" height="60" tipvalue="描述"/>
      <RichEdit name="contact" height="30" tipvalue="联系方式"/><Control/></VerticalLayout></Window>)");
  ASSERT_NE(window.Open(300, 200), nullptr);
  const ui::RECT at{50, 60, 350, 260};
  ui::SetWindowPos(window, nullptr, at.left, at.top, 0, 0, plat::SWP_NOSIZE);
  window.ShowWindow(true);
  // A box clicked again is clicked elsewhere: the same place so soon would be a double click.
  const auto click = [&](const wchar_t* name, int dx = 0) {
    const ui::RECT box = window.Find(name)->GetPos();
    ClickAt(at.left + box.left + 20 + dx, at.top + box.top + 10);
  };
  auto* desc = window.Find(L"desc");
  auto* contact = window.Find(L"contact");
  for (int round = 0; round < 3; ++round) {
    desc->SetText(L"");
    contact->SetText(L"");
    // Drawn twice: the boxes are emptied, and widgets shown at a drawing are placed by the next.
    WaitDrawn(window);
    WaitDrawn(window);
    click(L"btn");
    click(L"desc");
    TypeKeys("ab");
    click(L"contact");
    TypeKeys("cd");
    click(L"desc", 100);
    TypeKeys("e");
    ASSERT_TRUE(PumpUntil([&] { return desc->GetText().size() + contact->GetText().size() == 5; }))
        << "round " << round << ": " << plat::WideToUtf8(desc->GetText()) << " | "
        << plat::WideToUtf8(contact->GetText());
    EXPECT_EQ(desc->GetText(), L"abe") << "round " << round;
    EXPECT_EQ(contact->GetText(), L"cd") << "round " << round;
  }
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
