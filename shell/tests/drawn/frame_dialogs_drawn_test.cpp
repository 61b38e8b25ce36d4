// The frame's dialogs on a desktop managed by openbox: each is the frame's dialog, named by its
// caption; their close buttons are red only under the pointer; the recommended apps' check
// boxes draw their boxes; the feedback dialog's text boxes lie in their drawn boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "shell/dialogs/feedback_dialog.h"
#include "shell/dialogs/setting_dialog.h"
#include "shell/dialogs/small_dialogs.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/pages/recommend/recommend_app_dlg.h"
#include "shell/shell_defs.h"
#include "ui/backend/display_gtk.h"
#include "ui/base/skin.h"
#include "ui/core/button.h"
#include "ui/core/edit.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_desktop.h"
#include "ui/tests/drawn/x_input.h"
#include "ui/tests/support/test_window.h"

namespace {

using ui::testing::PumpUntil;

constexpr plat::Rgba kCaptionBlue{0x2D, 0x8C, 0xF0, 0xFF};
constexpr plat::Rgba kCloseRed{0xE0, 0x4B, 0x3A, 0xFF};

std::string Text(const ui::RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

// What the screen shows of a window now.
plat::Image Shot(ui::HWND hwnd, const std::string& name) {
  const std::string path = std::string(QUIL_TEST_BIN_DIR) + "/drawn_" + name + ".png";
  plat::Image image;
  EXPECT_TRUE(ui::CaptureWindowImage(hwnd, path)) << name;
  EXPECT_TRUE(image.LoadFromFile(plat::Utf8ToWide(path))) << name;
  return image;
}

plat::Rgba Pixel(const plat::Image& image, int x, int y) {
  return image.GetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y));
}

// A stand-in for the frame at 100,100 on a desktop managed by openbox.
class FrameDialogsDrawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    ASSERT_TRUE(ui::Display().IsDrawn());
    ASSERT_TRUE(desktop_.Running()) << desktop_.Why();
    ASSERT_NE(frame_.Open(800, 600), nullptr);
    const std::vector<XWindow> before = desktop_.Clients();
    ui::SetWindowPos(frame_, nullptr, 100, 100, 0, 0, plat::SWP_NOSIZE);
    frame_.ShowWindow(true);
    x_frame_ = desktop_.WaitForNew(before);
    ASSERT_NE(x_frame_, 0u);
  }
  void TearDown() override {
    if (frame_.GetHWND()) plat::DestroyWindow(frame_.GetHWND());
  }

  // Destroys a dialog and waits until the desktop let it go and its shadow (closed by a message
  // of its own) is gone.
  void Destroy(ui::HWND hwnd, XWindow x_dialog) {
    plat::DestroyWindow(hwnd);
    EXPECT_TRUE(PumpUntil([] { return plat::FindWindow(L"QUIL_SHADOW_WND", nullptr) == nullptr; }));
    EXPECT_TRUE(desktop_.WaitUntil([&] { return !desktop_.IsManaged(x_dialog); }));
  }

  ScopedUserFolders folders_;
  XDesktop desktop_;
  TestWindow frame_{LR"(<Window><Control bkcolor="#FFEEEEEE"/></Window>)"};
  XWindow x_frame_ = 0;
};

// Each dialog as the frame makes and shows it.
TEST_F(FrameDialogsDrawnTest, EachDialogIsTheFramesDialogNamedByItsCaption) {
  int task_answer = 0;
  CTaskPromptDlg task_prompt;  // the frame keeps it
  CAppDownloadManagerUI download_tasks;
  struct Case {
    const char* caption;
    std::function<ui::HWND(ui::HWND owner)> open;
  };
  const auto shown = [](CUIDialogBase* dialog, ui::HWND hwnd) {
    if (!hwnd) return hwnd;
    dialog->CenterWindow();
    dialog->ShowDialog(true);
    return hwnd;
  };
  const Case cases[] = {
      {"关于", [](ui::HWND owner) { return (new CAboutDialog)->Create(owner); }},
      {"Dunmerra",
       [&](ui::HWND owner) {
         auto* notice = new CMalwareDialog;
         return shown(notice, notice->CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 380, 300, false));
       }},
      {"提示",
       [&](ui::HWND owner) {
         auto* notice = new CAppNoticeDialog;
         return shown(notice, notice->CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 380, 300, false));
       }},
      {"Dunmerra",
       [&](ui::HWND owner) {
         auto* prompt = new CUnAuthorizeDialog(nullptr, nullptr);
         return shown(prompt, prompt->CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 380, 300, false));
       }},
      {"提示", [&](ui::HWND owner) { return shown(&task_prompt, task_prompt.Create(owner, &task_answer)); }},
      {"意见反馈",
       [&](ui::HWND owner) {
         auto* feedback = new CFeedbackDialog;
         return shown(feedback, feedback->CreateFeedbackDialog(owner));
       }},
      {"设置",
       [&](ui::HWND owner) {
         auto* settings = new CSettingDialog;
         const ui::HWND hwnd = settings->CreateSettingDialog(owner);
         if (hwnd) settings->ShowSettings();
         return hwnd;
       }},
      {"推荐应用",
       [&](ui::HWND owner) {
         auto* recommend = new CRecommendAppDlg;
         return shown(recommend, recommend->CreateRecommendDialog(owner, L"", {}, nullptr));
       }},
      {"下载任务",
       [&](ui::HWND owner) {
         if (!download_tasks.Create(nullptr, owner)) return static_cast<ui::HWND>(nullptr);
         download_tasks.CenterAndShow();
         return download_tasks.GetHWND();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const ui::HWND hwnd = c.open(frame_);
    ASSERT_NE(hwnd, nullptr);
    const XWindow x_dialog = desktop_.WaitForTitle(c.caption);
    ASSERT_NE(x_dialog, 0u) << "the desktop names the dialog by its caption";
    EXPECT_EQ(desktop_.TransientFor(x_dialog), x_frame_);
    EXPECT_TRUE(desktop_.IsDialog(x_dialog));
    Destroy(hwnd, x_dialog);
  }
  download_tasks.Release();
}

// The notices' close buttons: the caption's blue until the pointer is over them, then red.
TEST_F(FrameDialogsDrawnTest, ANoticesCloseButtonIsRedOnlyUnderThePointer) {
  int task_answer = 0;
  CTaskPromptDlg task_prompt;
  struct Case {
    const char* name;
    const char* caption;
    const wchar_t* close;
    std::function<CUIDialogBase*(ui::HWND owner)> open;
  };
  const Case cases[] = {
      {"malware", "Dunmerra", L"btn_close",
       [](ui::HWND owner) -> CUIDialogBase* {
         auto* notice = new CMalwareDialog;
         notice->CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 380, 300, false);
         return notice;
       }},
      {"unauthorize", "Dunmerra", L"btn_close",
       [](ui::HWND owner) -> CUIDialogBase* {
         auto* prompt = new CUnAuthorizeDialog(nullptr, nullptr);
         prompt->CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 380, 300, false);
         return prompt;
       }},
      {"app_notice", "提示", L"closebtn",
       [](ui::HWND owner) -> CUIDialogBase* {
         auto* notice = new CAppNoticeDialog;
         notice->CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 380, 300, false);
         return notice;
       }},
      {"task_prompt", "提示", L"btn_close",
       [&](ui::HWND owner) -> CUIDialogBase* {
         task_prompt.Create(owner, &task_answer);
         return &task_prompt;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUIDialogBase* dialog = c.open(frame_);
    const ui::HWND hwnd = dialog->GetHWND();
    ASSERT_NE(hwnd, nullptr);
    ui::SetWindowPos(hwnd, nullptr, 200, 200, 0, 0, plat::SWP_NOSIZE);
    dialog->ShowDialog(true);
    const XWindow x_dialog = desktop_.WaitForTitle(c.caption);
    ASSERT_NE(x_dialog, 0u);
    ui::CControlUI* close = dialog->PaintManager().FindControl(c.close);
    ASSERT_NE(close, nullptr);
    // A corner of the button, away from its cross (placed once the dialog drew).
    const plat::Image normal = Shot(hwnd, c.name);
    const ui::RECT button = close->GetPos();
    const int x = button.left + 2;
    const int y = button.top + 2;
    EXPECT_EQ(Pixel(normal, x, y), kCaptionBlue);
    // The pointer comes over the button, and leaves it again for the next dialog.
    auto* hot = static_cast<ui::CButtonUI*>(close->GetInterface(L"Button"));
    ASSERT_NE(hot, nullptr);
    ui::RECT at;
    ASSERT_TRUE(ui::GetWindowRect(hwnd, &at));
    MoveTo(at.left + (button.left + button.right) / 2, at.top + (button.top + button.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return hot->IsHot(); }));
    EXPECT_EQ(Pixel(Shot(hwnd, c.name), x, y), kCloseRed);
    MoveTo(0, 0);
    Destroy(hwnd, x_dialog);
  }
}

// The two check boxes of the recommended apps draw their boxes: ticked "全选", unticked "连接后
// 不再推荐", each with its text beside the box.
TEST_F(FrameDialogsDrawnTest, TheRecommendedAppsCheckBoxesDrawTheirBoxes) {
  auto* recommend = new CRecommendAppDlg;
  const ui::HWND hwnd = recommend->CreateRecommendDialog(frame_, L"", {}, nullptr);
  ASSERT_NE(hwnd, nullptr);
  recommend->ShowDialog(true);
  const XWindow x_dialog = desktop_.WaitForTitle("推荐应用");
  ASSERT_NE(x_dialog, 0u);
  const plat::Image image = Shot(hwnd, "recommend");
  for (const wchar_t* name : {L"recom_dlg_selall", L"recdlg_chkb_recapp"}) {
    SCOPED_TRACE(plat::WideToUtf8(name));
    ui::CControlUI* box = recommend->PaintManager().FindControl(name);
    ASSERT_NE(box, nullptr);
    const ui::RECT pos = box->GetPos();
    const int middle = (pos.top + pos.bottom) / 2;
    // The box's left edge, in the middle of the row.
    int edge = 0xFF;
    for (int x = pos.left; x < pos.left + 3; ++x) edge = std::min<int>(edge, Pixel(image, x, middle).g);
    EXPECT_LT(edge, 0xE0);
  }
  // Ticked: the box is filled with the blue of the tick's image (16 x 16, 4 below the row's top).
  const ui::RECT all = recommend->PaintManager().FindControl(L"recom_dlg_selall")->GetPos();
  const plat::Rgba fill = Pixel(image, all.left + 3, all.top + 4 + 3);
  EXPECT_GT(fill.b, 0xC0);
  EXPECT_LT(fill.r, 0x80);
  Destroy(hwnd, x_dialog);
}

// The feedback dialog: each text box's native widget lies exactly in its drawn box, so the
// whole of 提交 and 取消 takes clicks; the description is typed in the text colour, and stays
// so when the focus moves on.
TEST_F(FrameDialogsDrawnTest, FeedbackTextBoxesLieInTheirBoxesAndTypedTextIsDark) {
  auto* feedback = new CFeedbackDialog;
  const ui::HWND hwnd = feedback->CreateFeedbackDialog(frame_);
  ASSERT_NE(hwnd, nullptr);
  feedback->ShowDialog(true);
  const XWindow x_dialog = desktop_.WaitForTitle("意见反馈");
  ASSERT_NE(x_dialog, 0u);
  ui::CPaintManagerUI& manager = feedback->PaintManager();
  const std::vector<ui::NativeWidgetPlace> natives = ui::ShownNativeWidgets(hwnd);
  EXPECT_EQ(natives.size(), 2u) << "the description and the contact";
  for (const ui::NativeWidgetPlace& native : natives) {
    EXPECT_EQ(Text(native.rect), Text(native.control->GetPos())) << plat::WideToUtf8(native.control->GetName());
  }
  ui::RECT at;
  ASSERT_TRUE(ui::GetWindowRect(hwnd, &at));
  // The description, typed and left for the contact box.
  const ui::RECT desc = manager.FindControl(L"redt_desc")->GetPos();
  ClickAt(at.left + desc.left + 40, at.top + desc.top + 20);
  // The window manager holds a click until it has looked at it, while keys go on.
  ASSERT_TRUE(PumpUntil([&] { return manager.GetFocus() == manager.FindControl(L"redt_desc"); }));
  TypeKeys("WWWWWWWW");
  ASSERT_TRUE(PumpUntil([&] { return manager.FindControl(L"redt_desc")->GetText() == L"WWWWWWWW"; }));
  const ui::RECT contact = manager.FindControl(L"redt_contact")->GetPos();
  ClickAt(at.left + contact.left + 40, at.top + contact.top + 10);
  ASSERT_TRUE(PumpUntil([&] { return manager.GetFocus() == manager.FindControl(L"redt_contact"); }));
  const plat::Image image = Shot(hwnd, "feedback_typed");
  int darkest = 0xFF;
  for (int y = desc.top + 2; y < desc.top + 30; ++y) {
    for (int x = desc.left + 2; x < desc.left + 120; ++x) darkest = std::min<int>(darkest, Pixel(image, x, y).g);
  }
  EXPECT_LT(darkest, 0x60) << "the typed text is drawn grey";

  // The top half of 取消, just below the contact box: it hides the dialog.
  const ui::RECT cancel = manager.FindControl(L"btn_cancel")->GetPos();
  ClickAt(at.left + (cancel.left + cancel.right) / 2, at.top + cancel.top + 3);
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindowVisible(hwnd); }));
  Destroy(hwnd, x_dialog);
}

}  // namespace
