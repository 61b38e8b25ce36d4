// Dialogs and their owners as the window manager (openbox) sees them: an owned window is a
// dialog of its owner's top-level window, named by its caption, modal while it blocks its owner,
// kept above the owner when the owner is clicked, and centred where the owner is on the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_desktop.h"
#include "ui/tests/support/test_window.h"
#include "ui/windows/dialog_base.h"

namespace {

using ui::testing::PumpUntil;

constexpr plat::DWORD kChildStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr std::chrono::seconds kWait{60};

constexpr wchar_t kPlain[] = LR"(<Window><Control bkcolor="#FFE04B3A"/></Window>)";
// A dialog whose caption reads otherwise than its window text.
constexpr wchar_t kDialogLayout[] = LR"(<Window size="240,120" caption="0,0,0,30"><VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30" bkcolor="#FF2D8CF0"><Label name="title" text="导出结果"/>
    <Button name="btn_close" width="30"/></HorizontalLayout><Control/></VerticalLayout></Window>)";
constexpr char kCaption[] = "导出结果";

class LayoutDialog : public CUIDialogBase {
 public:
  explicit LayoutDialog(const wchar_t* layout = kDialogLayout) : layout_(layout) {}

 protected:
  std::wstring GetSkinFile() const override { return layout_; }
  void OnFinalMessage(ui::HWND) override { delete this; }

 private:
  std::wstring layout_;
};

// Shows a window at a place of the screen and answers its X window.
XWindow Place(XDesktop& desktop, ui::CWindowWnd& window, int x, int y) {
  const std::vector<XWindow> before = desktop.Clients();
  ui::SetWindowPos(window, nullptr, x, y, 0, 0, plat::SWP_NOSIZE);
  window.ShowWindow(true);
  return desktop.WaitForNew(before);
}

// A frame at 50,60 (400 x 300) and another window over its right part at 300,100 (300 x 200).
class OwnedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::Display().IsDrawn());
    ASSERT_TRUE(desktop_.Running()) << desktop_.Why();
    ASSERT_NE(frame_.Open(400, 300), nullptr);
    ASSERT_NE(other_.Open(300, 200), nullptr);
    x_frame_ = Place(desktop_, frame_, 50, 60);
    x_other_ = Place(desktop_, other_, 300, 100);
    ASSERT_NE(x_frame_, 0u);
    ASSERT_NE(x_other_, 0u);
  }
  void TearDown() override {
    for (TestWindow* window : {&other_, &frame_}) {
      if (window->GetHWND()) plat::DestroyWindow(window->GetHWND());
    }
  }

  // A click on the other window and then on a corner of the frame that nothing covers: the
  // frame comes above the other window.
  bool RaiseOtherThenFrame() {
    desktop_.Click(550, 250);
    if (!desktop_.WaitUntil([&] { return desktop_.IsAbove(x_other_, x_frame_); })) return false;
    desktop_.Click(70, 80);
    return desktop_.WaitUntil([&] { return desktop_.IsAbove(x_frame_, x_other_); });
  }

  XDesktop desktop_;
  TestWindow frame_{kPlain};
  TestWindow page_{kPlain};  // a page of the frame, where a test makes one
  TestWindow other_{kPlain};
  XWindow x_frame_ = 0;
  XWindow x_other_ = 0;
};

// A dialog owned by a page of the frame (a child window) belongs to the frame; a click on the
// frame leaves it above the frame.
TEST_F(OwnedWindowTest, AnOwnedWindowIsADialogOfTheOwnersFrameNamedByItsCaptionAndStaysAboveIt) {
  ASSERT_NE(page_.Create(frame_, L"page", kChildStyle, 0, 20, 20, 360, 260), nullptr);
  page_.ShowWindow(true);
  auto* dialog = new LayoutDialog;
  const ui::HWND hwnd = dialog->CreateDialogWnd(page_, L"QuilInternalDialog", 0, 0, 240, 120, false);
  ASSERT_NE(hwnd, nullptr);
  dialog->CenterWindow();
  dialog->ShowDialog(true);
  const XWindow x_dialog = desktop_.WaitForTitle(kCaption);
  ASSERT_NE(x_dialog, 0u) << "the desktop names the dialog by its caption";
  EXPECT_EQ(desktop_.TransientFor(x_dialog), x_frame_);
  EXPECT_TRUE(desktop_.IsDialog(x_dialog));
  EXPECT_FALSE(desktop_.IsModal(x_dialog)) << "nothing blocks the frame";
  // The frame and the unowned window stay plain windows.
  for (const XWindow window : {x_frame_, x_other_}) {
    EXPECT_EQ(desktop_.TransientFor(window), 0u);
    EXPECT_FALSE(desktop_.IsDialog(window));
  }
  // The window text stays what FindWindow looks for.
  EXPECT_EQ(plat::FindWindow(L"BasicDialog", L"QuilInternalDialog"), hwnd);

  ASSERT_TRUE(RaiseOtherThenFrame());
  EXPECT_TRUE(desktop_.IsAbove(x_dialog, x_frame_));
  EXPECT_TRUE(desktop_.IsAbove(x_dialog, x_other_));
  plat::DestroyWindow(hwnd);
}

// While a modal loop runs for a dialog its owner is blocked: the desktop keeps the dialog modal,
// and a click on the owner brings the dialog, not the owner, to the front and gives it the
// keyboard. After the loop the owner takes clicks again.
TEST_F(OwnedWindowTest, AModalDialogIsModalForItsOwnerAndComesToTheFrontWhenTheOwnerIsClicked) {
  auto* dialog = new LayoutDialog;
  const ui::HWND hwnd = dialog->CreateDialogWnd(frame_, L"QuilInternalDialog", 0, 0, 240, 120, false);
  ASSERT_NE(hwnd, nullptr);
  dialog->CenterWindow();
  // The desktop is watched from another thread while this one runs the modal loop.
  std::atomic<XWindow> x_dialog{0};
  std::atomic<bool> modal{false};
  std::atomic<bool> transient{false};
  std::atomic<bool> raised{false};
  std::atomic<bool> active{false};
  std::thread person([&] {
    x_dialog = desktop_.WaitForTitle(kCaption);
    if (x_dialog != 0) {
      modal = desktop_.WaitUntil([&] { return desktop_.IsModal(x_dialog); });
      transient = desktop_.TransientFor(x_dialog) == x_frame_;
      if (RaiseOtherThenFrame()) {
        raised = desktop_.IsAbove(x_dialog, x_frame_) && desktop_.IsAbove(x_dialog, x_other_);
        active = desktop_.WaitForFocus(x_dialog);
      }
    }
    plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0);
  });
  dialog->ShowModal();
  person.join();
  ASSERT_NE(x_dialog, 0u);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(transient);
  EXPECT_TRUE(raised) << "the owner came above its modal dialog";
  EXPECT_TRUE(active) << "the modal dialog did not take the keyboard";
  EXPECT_TRUE(ui::IsWindowEnabled(frame_));
  if (plat::IsWindow(hwnd)) plat::DestroyWindow(hwnd);
}

// A dialog of a page is centred on the page where the frame shows it, wherever the frame is.
TEST_F(OwnedWindowTest, ADialogOfAPageIsCentredOnThePageWhereverTheFrameIs) {
  ASSERT_NE(page_.Create(frame_, L"page", kChildStyle, 0, 100, 80, 260, 200), nullptr);
  page_.ShowWindow(true);
  for (const ui::POINT at : {ui::POINT{50, 60}, ui::POINT{400, 300}}) {
    ui::SetWindowPos(frame_, nullptr, at.x, at.y, 0, 0, plat::SWP_NOSIZE);
    auto* dialog = new LayoutDialog;
    const ui::HWND hwnd = dialog->CreateDialogWnd(page_, L"QuilInternalDialog", 0, 0, 100, 100, false);
    ASSERT_NE(hwnd, nullptr);
    dialog->CenterWindow();
    // The layout's size, 240 x 120, on the page's 260 x 200.
    const ui::RECT expected{at.x + 100 + 10, at.y + 80 + 40, at.x + 100 + 10 + 240, at.y + 80 + 40 + 120};
    ui::RECT placed;
    ASSERT_TRUE(ui::GetWindowRect(hwnd, &placed));
    EXPECT_EQ(placed, expected) << "frame at " << at.x << "," << at.y;
    // And the desktop shows it there.
    dialog->ShowDialog(true);
    const XWindow x_dialog = desktop_.WaitForTitle(kCaption);
    ASSERT_NE(x_dialog, 0u);
    EXPECT_TRUE(desktop_.WaitUntil([&] { return desktop_.Geometry(x_dialog) == expected; }))
        << "frame at " << at.x << "," << at.y;
    plat::DestroyWindow(hwnd);
    ASSERT_TRUE(desktop_.WaitUntil([&] { return !desktop_.IsManaged(x_dialog); }));
  }
}

}  // namespace
