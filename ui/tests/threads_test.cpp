// Tests of controls changed from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/core/controls.h"
#include "ui/layouts/list.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

// Eight threads change one window's controls while its own thread lays out, hit-tests and
// handles clicks and hovers; the tree lock keeps every step whole.
TEST(ThreadsTest, ControlsChangedFromEightThreadsWhileTheWindowHandlesInput) {
  TestWindow window(LR"(<Window><VerticalLayout>
      <Button name="b0" height="20"/><Button name="b1" height="20"/>
      <Label name="l0" height="20"/><Progress name="p0" height="20"/>
      <List name="list"/>
    </VerticalLayout></Window>)");
  ASSERT_NE(window.Open(200, 300), nullptr);
  auto& manager = window.Manager();
  // Atomic, as eight threads read it while this one sets it.
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      // Four threads share each button, so writers compete with each other as well as with the
      // window's thread.
      const std::wstring mine = L"b" + std::to_wstring(t % 2);
      for (int i = 0; !stop; ++i) {
        manager.FindControl(mine)->SetText(L"第" + std::to_wstring(i));
        manager.FindControl(L"l0")->SetVisible(i % 2 == 0);
        // The high byte keeps the colour opaque while the counter changes the rest: i = 255 gives
        // 0xFF0000FF.
        manager.FindControl(L"l0")->SetBkColor(0xFF000000u | static_cast<ui::Colour>(i));
        static_cast<ui::CProgressUI*>(manager.FindControl(L"p0"))->SetValue(i % 100);
        manager.FindControl(mine)->SetAttribute(L"textcolor", L"#FF123456");
        auto* list = static_cast<ui::CListUI*>(manager.FindControl(L"list"));
        // One thread alone adds and removes rows while the others read the count. The 21st row
        // triggers the clearing, so the list stays small.
        if (t == 7) {
          auto* row = new ui::CListLabelElementUI;
          row->SetFixedHeight(10);
          list->Add(row);
          if (list->GetCount() > 20) list->RemoveAll();
        } else {
          list->GetCount();
        }
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    // Hovering the two buttons in turn makes the pointer leave one and enter the other on every
    // pass.
    ui::testing::Hover(manager, i % 2 ? L"b0" : L"b1");
    ui::testing::Click(manager, L"b1");
    ui::testing::Scroll(manager, L"list", 1);
    ui::testing::PumpMessages();
  }
  // The writers use the manager until they see this, so they are stopped and joined before the
  // window is destroyed.
  stop = true;
  for (auto& writer : writers) writer.join();
  const auto notes = window.Notes();
  // Each of the 300 clicks must be reported exactly once, none lost or doubled under the writers'
  // load.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), L"click:b1"), 300);
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
