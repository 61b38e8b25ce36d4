// The layout check against a real display: where GTK really puts a window's native widgets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/backend/display_gtk.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

using ui::testing::PumpUntil;

std::string Faults(TestWindow& window) {
  const std::vector<ui::NativeWidgetPlace> natives = ui::ShownNativeWidgets(window);
  std::string all;
  for (const std::string& fault : ui::testing::LayoutFaults(&window.Manager(), ui::SIZE{300, 160}, &natives)) {
    all += fault + "\n";
  }
  return all;
}

// An entry cannot be as low as an 8-pixel box: the widget GTK allocates reaches over the
// button below it, which then takes no click where the entry lies.
TEST(LayoutCheckDrawnTest, SeesANativeEntryReachingOutsideItsBoxOverTheButtonBelow) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  TestWindow window(LR"(<Window><VerticalLayout inset="10,10,10,10">
      <Edit name="edt_low" height="8" text="联系方式"/><Button name="btn_submit" height="30" text="提交"/>
      <Control/></VerticalLayout></Window>)");
  ASSERT_NE(window.Open(300, 160), nullptr);
  window.ShowWindow(true);
  std::string faults;
  EXPECT_TRUE(PumpUntil([&] {
    faults = Faults(window);
    return faults.find("reaches outside its box") != std::string::npos &&
           faults.find("btn_submit") != std::string::npos;
  })) << faults;
  EXPECT_NE(faults.find("native widget of edt_low"), std::string::npos) << faults;
  plat::DestroyWindow(window.GetHWND());
}

TEST(LayoutCheckDrawnTest, ANativeEntryInABoxItFitsIsSound) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  TestWindow window(LR"(<Window><VerticalLayout inset="10,10,10,10">
      <Edit name="edt_contact" height="30" text="联系方式"/><Button name="btn_submit" height="30" text="提交"/>
      <Control/></VerticalLayout></Window>)");
  ASSERT_NE(window.Open(300, 160), nullptr);
  window.ShowWindow(true);
  // Sound once the entry is placed where its box is.
  std::string faults;
  EXPECT_TRUE(PumpUntil([&] {
    faults = Faults(window);
    return faults.empty() && !ui::ShownNativeWidgets(window).empty();
  })) << faults;
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
