// Tests of the controls' notifications, focus and keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "ui/core/controls.h"
#include "ui/core/edit.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

using ui::POINT;
using ui::RECT;
using ui::SIZE;

using ui::testing::PumpMessages;

// The tests find these controls by name, and the Tab test expects its stops in this order. opt_a
// starts selected so that picking opt_b must report a change on both. The two rows of 20 fit in
// the list's height of 60, so either can be clicked without scrolling.
constexpr wchar_t kLayout[] = LR"(<Window>
  <VerticalLayout>
    <Button name="btn" height="30"/>
    <Button name="btn_off" height="30" enabled="false"/>
    <HorizontalLayout height="30">
      <Option name="opt_a" group="g" selected="true"/>
      <Option name="opt_b" group="g"/>
      <CheckBox name="chk"/>
    </HorizontalLayout>
    <Edit name="edt" height="30"/>
    <RichEdit name="redt" height="30"/>
    <List name="list" height="60">
      <ListLabelElement name="item0" height="20"/>
      <ListLabelElement name="item1" height="20"/>
    </List>
    <Text name="link" height="30" text="{a x}here{/a}" showhtml="true"/>
    <Control/>
  </VerticalLayout>
</Window>)";

// Gives each test a freshly opened window whose start-up notes have already arrived. They are
// still in the record, so a test that compares the whole record clears it first.
class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Open(300, 400), nullptr);
    // Delivers the queued windowinit here; left in the queue, it would turn up later among the
    // notes a test compares after its own ClearNotes.
    PumpMessages();
  }
  // Runs before the fixture's members are destroyed, so the window still has its TestWindow to
  // handle the messages of its destruction.
  void TearDown() override { plat::DestroyWindow(window_.GetHWND()); }
  TestWindow window_{kLayout};
};

TEST_F(NotifyTest, WindowInitArrivesFromTheQueueAfterCreation) {
  // A second window is needed because SetUp has already pumped the fixture's own windowinit.
  TestWindow window(kLayout);
  ASSERT_NE(window.Open(100, 100), nullptr);
  // Still empty after Open: the note must wait in the queue and not be sent from inside Create.
  EXPECT_TRUE(window.Notes().empty());
  PumpMessages();
  EXPECT_EQ(window.Notes(), std::vector<std::wstring>{L"windowinit:"});
  plat::DestroyWindow(window.GetHWND());
}

TEST_F(NotifyTest, InputBecomesTheNotificationsOfTheControls) {
  auto& manager = window_.Manager();
  using Action = std::function<void()>;
  // The rows run in order on one window, and each starts from the pointer and focus the row before
  // left. The disabled button, for instance, only takes the pointer off btn, which keeps the
  // focus; that is why the next row expects killfocus:btn. Moving or removing a row changes what
  // its neighbours must expect.
  const struct {
    const char* what;
    Action action;
    std::vector<std::wstring> notes;
  } cases[] = {
      {"click a button", [&] { ui::testing::Click(manager, L"btn"); },
       {L"mouseenter:btn", L"setfocus:btn", L"buttondown:btn", L"click:btn"}},
      {"disabled button", [&] { ui::testing::Click(manager, L"btn_off"); }, {L"mouseleave:btn"}},
      {"option of a group",
       [&] { ui::testing::Click(manager, L"opt_b"); },
       {L"mouseenter:opt_b", L"killfocus:btn", L"setfocus:opt_b", L"buttondown:opt_b",
        L"selectchanged:opt_a",
        L"selectchanged:opt_b", L"click:opt_b"}},
      {"check box toggles",
       [&] { ui::testing::Click(manager, L"chk"); },
       {L"mouseleave:opt_b", L"mouseenter:chk", L"killfocus:opt_b", L"setfocus:chk",
        L"buttondown:chk", L"selectchanged:chk", L"click:chk"}},
      {"typing into an edit",
       [&] {
         ui::testing::Click(manager, L"edt");
         // Five characters are typed but the row expects a single textchanged, so they have to
         // arrive as one change.
         ui::testing::TypeText(manager, L"edt", L"中文abc");
         ui::testing::PressReturn(manager, L"edt");
       },
       {L"mouseleave:chk", L"killfocus:chk", L"setfocus:edt", L"textchanged:edt", L"return:edt"}},
      {"rich edit takes focus; return is a line break",
       [&] {
         ui::testing::Click(manager, L"redt");
         ui::testing::PressReturn(manager, L"redt");
       },
       {L"killfocus:edt", L"setfocus:redt"}},
      {"list row", [&] { ui::testing::Click(manager, L"item1"); },
       {L"killfocus:redt", L"setfocus:item1", L"itemselect:list", L"itemclick:item1"}},
      {"double click on a row", [&] { ui::testing::DoubleClick(manager, L"item0"); },
       {L"killfocus:item1", L"setfocus:item0", L"itemactivate:item0"}},
      {"link text", [&] { ui::testing::Click(manager, L"link"); },        {L"killfocus:item0", L"setfocus:link", L"link:link"}},
      {"mouse leaves the window", [&] {
         // Hovering presses nothing, so link keeps the focus and the row expects mouse notes
         // alone.
         ui::testing::Hover(manager, L"btn");
         ui::testing::Leave(manager);
       },
       {L"mouseenter:btn", L"mouseleave:btn"}},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so that a row is compared with its own notes and not with those of the
    // rows before.
    window_.ClearNotes();
    c.action();
    // Notes that were queued and not sent at once are recorded only here; comparing earlier would
    // miss them.
    PumpMessages();
    EXPECT_EQ(window_.Notes(), c.notes) << c.what;
  }
  // The state left by the whole table: opt_b took the group's selection from opt_a, one click
  // switched the check box on, and the edit holds what was typed.
  EXPECT_FALSE(window_.Find<ui::COptionUI>(L"opt_a")->IsSelected());
  EXPECT_TRUE(window_.Find<ui::CCheckBoxUI>(L"chk")->GetCheck());
  EXPECT_EQ(window_.Find(L"edt")->GetText(), L"中文abc");
  // A double click activates a row without selecting it.
  EXPECT_EQ(window_.Find<ui::CListUI>(L"list")->GetCurSel(), 1);
}

TEST_F(NotifyTest, RichEditListenerHearsFocusComeAndGo) {
  // The flag starts false, so the first check needs the set-focus call and the second needs the
  // kill-focus call after it.
  struct Listener : ui::IRichEditEventListener {
    void OnRichEditSetFocus(ui::CControlUI*) override { focused = true; }
    void OnRichEditKillFocus(ui::CControlUI*) override { focused = false; }
    bool focused = false;
  } listener;
  window_.Find<ui::CRichEditUI>(L"redt")->SetRichEditEventListener(&listener);
  // There is no pump between the click and the check, so the listener has to be called by the time
  // Click returns.
  ui::testing::Click(window_.Manager(), L"redt");
  EXPECT_TRUE(listener.focused);
  ui::testing::Click(window_.Manager(), L"edt");
  EXPECT_FALSE(listener.focused);
}

// Sends the raw mouse messages itself, because the press and the release must fall on different
// points. Dragging off the button must clear its pushed look, and letting go there must not count
// as a click.
TEST_F(NotifyTest, PressedStateFollowsTheMouseAndAClickNeedsTheReleaseInside) {
  auto& manager = window_.Manager();
  POINT inside;
  POINT outside;
  ASSERT_TRUE(ui::testing::ControlCentre(manager, L"btn", &inside));
  // edt serves only as a spot in the same window that lies outside btn.
  ASSERT_TRUE(ui::testing::ControlCentre(manager, L"edt", &outside));
  // Mouse messages carry the point in lParam, x in the low word and y in the high word.
  const auto at = [](POINT pt) { return plat::MAKELPARAM(pt.x, pt.y); };
  auto* button = window_.Find<ui::CButtonUI>(L"btn");
  plat::SendMessage(window_, plat::WM_LBUTTONDOWN, 0, at(inside));
  EXPECT_TRUE(button->IsPushed());
  plat::SendMessage(window_, plat::WM_MOUSEMOVE, 0, at(outside));
  EXPECT_FALSE(button->IsPushed());
  plat::SendMessage(window_, plat::WM_LBUTTONUP, 0, at(outside));
  // A click note might still be waiting in the queue, so its absence proves nothing until the
  // queue is drained.
  PumpMessages();
  // Notes() returns a copy. One copy has to be kept, since begin() and end() of two separate calls
  // would belong to different vectors.
  const auto notes = window_.Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), L"click:btn"), 0);
}

TEST_F(NotifyTest, CustomAndAsyncNotificationsReachTheNotifiers) {
  auto& manager = window_.Manager();
  window_.ClearNotes();
  // The last argument, true, queues this note. menu_clicked is sent second but without it, so it
  // is recorded first and photo_preview follows at the pump.
  manager.SendNotify(window_.Find(L"btn"), L"photo_preview", 0, 0, true);
  manager.SendNotify(window_.Find(L"btn"), L"menu_clicked");
  EXPECT_EQ(window_.Notes(), std::vector<std::wstring>{L"menu_clicked:btn"});
  PumpMessages();
  EXPECT_EQ(window_.Notes(), (std::vector<std::wstring>{L"menu_clicked:btn", L"photo_preview:btn"}));
}

TEST_F(NotifyTest, ControlTimersFireAndStop) {
  auto& manager = window_.Manager();
  ui::CControlUI* button = window_.Find(L"btn");
  // The id 7 is chosen here; FireTimer and KillTimer below must name the same control and id.
  ASSERT_TRUE(manager.SetTimer(button, 7, 10));
  window_.ClearNotes();
  // A real tick through the window's queue.
  plat::MSG msg;
  // GetMessage blocks until a message comes, so the loop waits for the tick without polling. It
  // stops at the first note, or when GetMessage returns 0 for quit or a negative value for an
  // error.
  while (window_.Notes().empty() && plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    plat::DispatchMessage(&msg);
  }
  EXPECT_EQ(window_.Notes(), std::vector<std::wstring>{L"timer:btn"});
  // Fires the timer without waiting for the clock, which adds the second note: one from the real
  // tick, one from here.
  ASSERT_TRUE(ui::testing::FireTimer(manager, L"btn", 7));
  EXPECT_EQ(window_.Notes().size(), 2u);
  EXPECT_TRUE(manager.KillTimer(button, 7));
  // With the timer killed there is nothing left to fire, so the driver reports failure.
  EXPECT_FALSE(ui::testing::FireTimer(manager, L"btn", 7));
  // A removed control takes its timers with it.
  ASSERT_TRUE(manager.SetTimer(window_.Find(L"item0"), 1, 1000));
  window_.Find<ui::CListUI>(L"list")->RemoveAll();
  EXPECT_EQ(manager.FindTimer(button, 1), 0u);
}

// A dialog closed from inside its own modal loop; it refuses the first close (as a dialog
// that must first wait for something) and notes whether its owner was out of reach then.
class ModalWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;
  // The base records the note first; then a click on any control asks the dialog to close with 42,
  // the value ShowModal is expected to return.
  void Notify(ui::TNotifyUI& msg) override {
    TestWindow::Notify(msg);
    if (msg.sType == L"click") Close(42);
  }
  // Atomic because the dialog's own thread writes it while the clicking thread waits on it.
  std::atomic<int> refused{0};
  std::atomic<bool> owner_enabled_while_refused{false};

 protected:
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override {
    // Answering the first WM_CLOSE without passing it to the base leaves the dialog open. The
    // count is then 1, so the next close goes through. Raising it is also the signal the clicking
    // thread waits for before its second click.
    if (message == plat::WM_CLOSE && refused == 0) {
      owner_enabled_while_refused = ui::IsWindowEnabled(ui::GetWindowOwner(GetHWND())) != plat::FALSE;
      ++refused;
      return 0;
    }
    return TestWindow::HandleMessage(message, wparam, lparam);
  }
};

TEST(ModalTest, ShowModalKeepsTheOwnerDisabledUntilTheDialogReallyEnds) {
  TestWindow owner(L"<Window><Control/></Window>");
  ASSERT_NE(owner.Open(100, 100), nullptr);
  ModalWindow dialog(L"<Window><Button name=\"ok\"/></Window>");
  ASSERT_NE(dialog.Create(owner, L"modal", plat::WS_POPUP, 0, 0, 0, 50, 50), nullptr);
  // Taken while the dialog is alive, because the thread polls this handle and the last check asks
  // whether that same window is gone.
  const ui::HWND hwnd = dialog.GetHWND();
  // A plain bool is enough: the thread writes it and this thread reads it only after join.
  bool owner_disabled = false;
  // The clicks arrive while the loop runs, as a user's would: the first close is refused.
  std::thread clicker([&] {
    while (!plat::IsWindowVisible(hwnd)) plat::Sleep(1);
    // Read once the dialog is on show and before the first click, so it tells how the owner stands
    // while the modal loop runs.
    owner_disabled = !ui::IsWindowEnabled(owner);
    // This click leads through Notify to Close(42) and the refused WM_CLOSE. The wait below keeps
    // the second click from coming before that refusal.
    ui::testing::Click(dialog.Manager(), L"ok");
    while (dialog.refused == 0) plat::Sleep(1);
    ui::testing::Click(dialog.Manager(), L"ok");
  });
  // Blocks until the second close is let through, which is why the clicks need a thread of their
  // own.
  EXPECT_EQ(dialog.ShowModal(), 42u);
  clicker.join();
  EXPECT_TRUE(owner_disabled);
  // Noted during the refusal: a close that was merely asked for must not yet give the owner back.
  EXPECT_FALSE(dialog.owner_enabled_while_refused);
  EXPECT_TRUE(ui::IsWindowEnabled(owner));
  EXPECT_FALSE(plat::IsWindow(hwnd));
  plat::DestroyWindow(owner.GetHWND());
}

// A layout element the layer does not know, made by the builder callback.
class Callback : public ui::IDialogBuilderCallback {
 public:
  // Null means that the callback does not make this element. In the test below the Unknown element
  // ends up as no child at all.
  ui::CControlUI* CreateControl(const wchar_t* name) override {
    if (std::wstring(name) != L"PicView") return nullptr;
    return new PicView;
  }
  // Being a horizontal layout, it can take the children written inside its element. GetClass is
  // private here but is still reached through a CControlUI pointer, where the base's access
  // counts.
  class PicView : public ui::CHorizontalLayoutUI {
    std::wstring GetClass() const override { return L"PicView"; }
  };
};

TEST(BuilderTest, KeptMarkupMakesIndependentCopiesAndCallbacksMakeCustomControls) {
  Callback callback;
  ui::CDialogBuilder builder;
  std::unique_ptr<ui::CControlUI> first(builder.Create(
      std::wstring(LR"(<PicView name="tile"><Label name="caption" text="一"/><Unknown/></PicView>)"),
      L"XML", &callback));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetClass(), L"PicView");
  // No markup is passed this time: the builder has to reuse what it kept from the first call.
  std::unique_ptr<ui::CControlUI> second(builder.Create(&callback));
  ASSERT_NE(second, nullptr);
  auto* container = static_cast<ui::CContainerUI*>(first->GetInterface(L"Container"));
  auto* copy = static_cast<ui::CContainerUI*>(second->GetInterface(L"Container"));
  // The label alone is counted, since nothing was made for Unknown.
  EXPECT_EQ(container->GetCount(), 1);
  // Changing the first tree and then reading the second shows that they share no caption.
  container->FindSubControl(L"caption")->SetText(L"changed");
  EXPECT_EQ(copy->FindSubControl(L"caption")->GetText(), L"一");
  EXPECT_NE(container->GetItemAt(0), copy->GetItemAt(0));
}

}  // namespace

namespace {

// Tab and Shift+Tab as the display reports them.
void Tab(ui::CPaintManagerUI& manager, bool back = false) {
  // Shift travels in the lParam of this key message, so no separate Shift key press is sent.
  plat::SendMessage(manager.GetPaintWindow(), plat::WM_KEYDOWN, plat::VK_TAB, back ? ui::kKeyShift : 0);
}

// Gives an empty string when nothing has the focus, which looks the same as a focused control
// without a name.
std::wstring Focused(ui::CPaintManagerUI& manager) {
  ui::CControlUI* focus = manager.GetFocus();
  return focus ? focus->GetName() : L"";
}

TEST_F(NotifyTest, TabWalksTheEnabledButtonsOptionsAndEditsRoundTheWindowAndSpacePresses) {
  auto& manager = window_.Manager();
  // Forward from nothing; the disabled button and the non-input controls are passed over.
  std::vector<std::wstring> forward;
  // There are six stops, so the seventh Tab has to come round to btn again.
  for (int i = 0; i < 7; ++i) {
    Tab(manager);
    forward.push_back(Focused(manager));
  }
  EXPECT_EQ(forward, (std::vector<std::wstring>{L"btn", L"opt_a", L"opt_b", L"chk", L"edt", L"redt", L"btn"}));
  EXPECT_TRUE(manager.IsFocusRingShown());
  // Going back from the first stop wraps to the last one.
  Tab(manager, true);
  EXPECT_EQ(Focused(manager), L"redt");
  // A hidden control is no stop.
  window_.Find(L"opt_b")->SetVisible(false);
  // Three steps back from redt: edt, chk, then opt_a, because the hidden opt_b is passed over.
  // With opt_b still a stop they would end there.
  Tab(manager, true);
  Tab(manager, true);
  Tab(manager, true);
  EXPECT_EQ(Focused(manager), L"opt_a");
  // Space on a focused button presses it; a mouse click hides the ring.
  Tab(manager, true);
  // Fatal on failure, since the Space below goes to whatever has the focus and means nothing
  // elsewhere.
  ASSERT_EQ(Focused(manager), L"btn");
  window_.ClearNotes();
  // Only the key press is sent, so the click must not wait for a key release.
  plat::SendMessage(manager.GetPaintWindow(), plat::WM_KEYDOWN, L' ', 0);
  PumpMessages();
  const auto notes = window_.Notes();
  EXPECT_NE(std::find(notes.begin(), notes.end(), L"click:btn"), notes.end());
  ui::testing::Click(manager, L"chk");
  EXPECT_FALSE(manager.IsFocusRingShown());
}

}  // namespace
