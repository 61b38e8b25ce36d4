// Tests of the GUI's dialogs, headless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/window/window.h"
#include "shell/dialogs/small_dialogs.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/layouts.h"
#include "ui/testing/test_driver.h"

namespace {

// The lambda runs during static initialisation, ahead of the test bodies, so the variable is in
// the environment before a test creates its first window. The last argument 1 makes setenv replace
// an inherited value.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

class DialogsTest : public ::testing::Test {
 protected:
  // Adjacent literals are joined and the L prefix makes the whole path wide, so QUIL_SOURCE_DIR
  // has to expand to a string literal. gtest calls this before each test of the fixture.
  void SetUp() override { ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin"); }
};

// The program's IPC window as the prompt finds it, recording the codes it gets.
std::vector<plat::ULONG_PTR> g_codes;
plat::LRESULT IpcProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message == plat::WM_COPYDATA) {
    // Only the number is kept, because the structure behind lparam is valid only while the message
    // is being handled.
    g_codes.push_back(reinterpret_cast<plat::COPYDATASTRUCT*>(lparam)->dwData);
    return 1;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

TEST_F(DialogsTest, CaptionBandDragsExceptOverButtons) {
  auto* dialog = new CMalwareDialog;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra", 100, 100, 380, 300, true);
  ASSERT_NE(hwnd, nullptr);
  // WM_NCHITTEST carries screen coordinates, so the window's origin of 100, 100 is added: hit(370,
  // 15) sends 470, 115.
  const auto hit = [&](int x, int y) {
    return plat::SendMessage(hwnd, plat::WM_NCHITTEST, 0, plat::MAKELPARAM(100 + x, 100 + y));
  };
  EXPECT_EQ(hit(40, 15), plat::HTCAPTION);   // the title label
  EXPECT_EQ(hit(370, 15), plat::HTCLIENT);   // "btn_close"
  EXPECT_EQ(hit(40, 100), plat::HTCLIENT);   // below the band
  // Default handling of a caption double-click would maximise the window. The dialog must swallow
  // it, although it still obeys SC_MAXIMIZE below.
  EXPECT_EQ(plat::SendMessage(hwnd, plat::WM_NCLBUTTONDBLCLK, plat::HTCAPTION, 0), 0);
  EXPECT_FALSE(ui::IsZoomed(hwnd));
  // The system commands: maximise, restore to the old place, minimise.
  plat::SendMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0);
  ui::RECT rect;
  ui::GetWindowRect(hwnd, &rect);
  EXPECT_TRUE(ui::IsZoomed(hwnd));
  EXPECT_EQ(rect, ui::GetWorkArea());
  plat::SendMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
  ui::GetWindowRect(hwnd, &rect);
  // The rectangle holds edges, not a size: 100 + 380 = 480 and 100 + 300 = 400.
  EXPECT_EQ(rect, (ui::RECT{100, 100, 480, 400}));
  plat::SendMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0);
  EXPECT_TRUE(ui::IsIconic(hwnd));
  plat::SendMessage(hwnd, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
  EXPECT_FALSE(ui::IsIconic(hwnd));
  const struct {
    int row;
    const wchar_t* text1;
  } rows[] = {{1, L"手机无法正常连接，请勾选"}, {3, L"您的手机已掉线"}, {4, L"您的手机已掉线"},
              {-1, L"您的手机已掉线"}};
  // Row 1 has its own text, while 3, 4 and the out-of-range -1 share another. One dialog serves
  // all rows, so each call must also replace what the previous one set.
  for (const auto& r : rows) {
    dialog->SetTexts(r.row);
    EXPECT_EQ(dialog->PaintManager().FindControl(L"text_1")->GetText(), r.text1) << r.row;
  }
  ui::testing::Click(dialog->PaintManager(), L"btn_commit");
  ui::testing::PumpMessages();
  EXPECT_FALSE(plat::IsWindow(hwnd));
}

TEST_F(DialogsTest, TaskPromptAnswersTheIpcWindowAndItsCloseButtonDeclines) {
  plat::WNDCLASS ipc_class;
  ipc_class.lpfnWndProc = IpcProc;
  ipc_class.lpszClassName = kUiWndClass;
  plat::RegisterClass(&ipc_class);
  const ui::HWND ipc = plat::CreateWindowEx(0, kUiWndClass, kUiWndTitle, 0, 0, 0, 0, 0,
                                            plat::HWND_MESSAGE, nullptr, nullptr, nullptr);
  const struct {
    const wchar_t* button;
    int result;
    plat::ULONG_PTR code;
  } cases[] = {{L"btn_ok", 1, kMsgHistoryTasksAccepted}, {L"btn_no", 0, kMsgHistoryTasksDeclined},
               {L"btn_close", 0, kMsgHistoryTasksDeclined}};
  for (const auto& c : cases) {
    // Emptied for each button, so the comparison below demands exactly one code per click.
    g_codes.clear();
    CTaskPromptDlg prompt;
    // Neither expected answer is -1, so a result of 0 proves that the prompt wrote through the
    // pointer.
    int result = -1;
    const ui::HWND hwnd = prompt.Create(nullptr, &result);
    ASSERT_NE(hwnd, nullptr);
    // Create leaves the window hidden; it appears only with ShowDialog.
    EXPECT_FALSE(plat::IsWindowVisible(hwnd));
    prompt.ShowDialog(true);
    ui::testing::Click(prompt.PaintManager(), c.button);
    ui::testing::PumpMessages();
    EXPECT_EQ(result, c.result) << c.button;
    EXPECT_EQ(g_codes, std::vector<plat::ULONG_PTR>{c.code}) << c.button;
    EXPECT_FALSE(plat::IsWindow(hwnd));
  }
  // Removes the window so that prompts in later tests do not find it.
  plat::DestroyWindow(ipc);
}

TEST_F(DialogsTest, ShadowFollowsItsOwnerAndGoesWithIt) {
  // One byte per margin, left in the highest and bottom in the lowest: 30, 20, 30, 40 become 1E,
  // 14, 1E, 28.
  EXPECT_EQ(CShadowWindow::PackMargins(ui::RECT{30, 20, 30, 40}), 0x1E141E28u);
  auto* notice = new CAppNoticeDialog;
  const ui::HWND hwnd = notice->CreateDialogWnd(nullptr, L"", 200, 200, 380, 300, true);
  ASSERT_NE(hwnd, nullptr);
  const auto shadow = reinterpret_cast<ui::HWND>(plat::GetProp(hwnd, kShadowPropShadow));
  ASSERT_TRUE(plat::IsWindow(shadow));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plat::GetProp(hwnd, kShadowPropMargins)), 0x1E141E28u);
  EXPECT_TRUE(plat::IsWindowVisible(shadow));
  ui::SetWindowPos(hwnd, nullptr, 300, 250, 0, 0, plat::SWP_NOSIZE);
  ui::RECT rect;
  ui::GetWindowRect(shadow, &rect);
  // SWP_NOSIZE ignores the two zeros, so the owner stays 380 by 300 at 300, 250. The margins widen
  // that on each side: left 300 - 30 = 270, top 250 - 20 = 230, right 710, bottom 590.
  EXPECT_EQ(rect, (ui::RECT{270, 230, 300 + 380 + 30, 250 + 300 + 40}));
  // The notice's own close button only hides it, shadow included.
  ui::testing::Click(notice->PaintManager(), L"closebtn");
  EXPECT_FALSE(plat::IsWindowVisible(hwnd));
  EXPECT_FALSE(plat::IsWindowVisible(shadow));
  plat::DestroyWindow(hwnd);
  EXPECT_EQ(plat::GetProp(hwnd, kShadowPropImage), nullptr);
  // The property is gone as soon as the owner is destroyed, but the shadow window is checked only
  // after pumping, which leaves it free to go through a queued message.
  ui::testing::PumpMessages();
  EXPECT_FALSE(plat::IsWindow(shadow));
}

// Stands in for the main frame and records what the prompt asks of it. The null frame window lets
// the test run without a real one.
class Frame : public IUnAuthorizeFrame {
 public:
  void RequestDeviceWorkerRetry() override { ++retries; }
  void ShowPageUI(int page) override { pages.push_back(page); }
  bool IsHiddenStart() const override { return false; }
  ui::HWND GetFrameWindow() const override { return nullptr; }
  int retries = 0;
  std::vector<int> pages;
};

TEST_F(DialogsTest, UnauthorisedPromptRetriesOrTurnsTheWizardToConnectionErrors) {
  ui::CPaintManagerUI wizard;
  ui::CDialogBuilder builder;
  wizard.AttachDialog(builder.Create(std::wstring(LR"(<VerticalLayout>
      <HorizontalLayout name="hor_bg"><Option name="opt_errdebug"/><Option name="opt_errconn"/>
      </HorizontalLayout>
      <TabLayout name="tab_conwizard"><Control/><Control/></TabLayout></VerticalLayout>)")));
  // The wizard is shared by all three passes and its tab is not reset between them, so btn_retry
  // has to come first: it expects tab 0, and the other two leave tab 1 selected.
  for (const wchar_t* button : {L"btn_retry", L"btn_other", L"btn_close"}) {
    Frame frame;
    auto* prompt = new CUnAuthorizeDialog(&frame, &wizard);
    const ui::HWND hwnd = prompt->CreateDialogWnd(nullptr, L"Dunmerra", 0, 0, 380, 300, true);
    ASSERT_NE(hwnd, nullptr);
    ui::testing::Click(prompt->PaintManager(), button);
    ui::testing::PumpMessages();
    EXPECT_FALSE(plat::IsWindow(hwnd)) << button;
    const bool retry = std::wstring(button) == L"btn_retry";
    EXPECT_EQ(frame.retries, retry ? 1 : 0) << button;
    // The other two buttons must request page 0 exactly once, and retry must request none.
    EXPECT_EQ(frame.pages, retry ? std::vector<int>{} : std::vector<int>{0}) << button;
    EXPECT_EQ(static_cast<ui::CTabLayoutUI*>(wizard.FindControl(L"tab_conwizard"))->GetCurSel(),
              retry ? 0 : 1) << button;
  }
  EXPECT_EQ(wizard.FindControl(L"hor_bg")->GetBkImage(), L"res='382' restype='PNG'");
  EXPECT_EQ(static_cast<ui::CLabelUI*>(wizard.FindControl(L"opt_errconn"))->GetTextColor(),
            0xFFFFFFFFu);
}

TEST(ShadowTest, NoShadowWithoutOwnerOrImage) {
  CShadowWindow shadow;
  // The margins are the same as in the shadow test above, so the 0 result concerns the null
  // arguments.
  EXPECT_EQ(shadow.Create(kShadowImage, nullptr, &shadow, nullptr, ui::RECT{30, 20, 30, 40}, 0, 0), 0);
}

}  // namespace
