/*
 * Builds small layouts in a 300 x 200 window and checks the fault texts that LayoutFaults returns
 * for them. The first test walks a table of layouts, each in a window of its own, and expects one
 * fault or none. The other two lay out a window, read the controls' boxes and hand the checker a
 * made-up list of native widget places, so a widget can be larger or smaller than its box whatever
 * the display does. Faults are matched by parts of their text, often a control's name, so names in
 * the layouts and the expected texts must change together.
 */
#include "ui/testing/layout_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tests/support/test_window.h"

namespace {

// Each layout holds one fault of a kind, or none.
struct Case {
  // Names the case in the failure messages, as all cases share one test.
  const char* what;
  const wchar_t* body;
  const char* fault;  // a part of the one fault expected; null: none
};

// Puts the body into a vertical layout that fills the window without an inset, so child
// coordinates start at 0,0 and the full width of 300 is free. It also defines font 0, which the
// bodies refer to.
std::wstring Layout(const wchar_t* body) {
  // The literal opens directly with the XML declaration, because XML allows nothing before it, not
  // even a line break.
  return std::wstring(
             LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200"><Font id="0" name="WenQuanYi Micro Hei" size="14"/>
<VerticalLayout name="root">)") +
         body + L"</VerticalLayout></Window>";
}

// Several faults have a sound near twin, so the checker is held both to finding the fault and to
// staying quiet without it. The same long text is a fault when cut bare and sound with
// endellipsis; the same page has overlapping texts under a veil of alpha 40 and none under alpha
// E0. Keep such pairs alike except for the one attribute that matters.
TEST(LayoutCheckTest, FindsControlsOutsideTextsOverEachOtherAndTextsCutWithoutAnEllipsisWhereTheyShow) {
  // The sizes are picked against the 300 x 200 window. The far button ends at 200 + 150 = 350,
  // past 300, and the low label at 190 + 30 = 220, past 200. Two rows of 50 in a scrolling list of
  // 60 are fine, as scrolling reaches them, but a button past its side is not. The veil starting
  // at x 20 leaves the left half of a 40 wide label showing, so its cut still counts. The selected
  // option draws white on white; its plain text colour would have been visible.
  const Case cases[] = {
      {"sound", LR"(<Label height="30" text="名称" font="0"/><Label height="30" text="版本" font="0"/>)", nullptr},
      {"past the right edge",
       LR"(<HorizontalLayout height="30"><Control width="200"/>
         <Button name="btn_far" width="150" text="卸载"/></HorizontalLayout>)",
       "btn_far"},
      {"below the bottom", LR"(<Control height="190"/><Label name="lbl_low" height="30" text="底部"/>)", "lbl_low"},
      {"texts drawn over each other",
       LR"(<Label height="30" text="请用USB线连接手机" font="0"/>
         <Label float="true" pos="0,0,200,30" text="打开USB调试" font="0"/>)",
       "overlaps"},
      {"a cut text", LR"(<Label name="narrow" width="40" height="30" text="一段很长的文字" font="0"/>)", "is cut"},
      {"an ellipsis is a sound cut",
       LR"(<Label width="40" height="30" text="一段很长的文字" font="0"
         endellipsis="true"/>)",
       nullptr},
      {"lines past the box cut",
       LR"(<Text width="60" height="40" text="一段很长很长很长很长很长很长的文字" font="0"/>)", "is cut"},
      {"an ellipsis ends the last line that fits",
       LR"(<Text width="60" height="40" text="一段很长很长很长很长很长很长的文字" font="0"
         endellipsis="true"/>)",
       nullptr},
      {"a text taller than its box", LR"(<Label height="6" text="字" font="0"/>)", "is cut"},
      {"rows of a scrolling list may lie below it",
       LR"(<VerticalLayout height="60" vscrollbar="true">
         <Label height="50" text="一"/><Label height="50" text="二"/></VerticalLayout>)",
       nullptr},
      {"a row's button past the side of a scrolling list",
       LR"(<VerticalLayout height="60" vscrollbar="true"><HorizontalLayout height="30"><Control width="200"/>
         <Button name="btn_far" width="150" text="卸载"/></HorizontalLayout></VerticalLayout>)",
       "btn_far"},
      {"a button of a list's row past its side",
       LR"(<List name="apps" height="100"><ListContainerElement height="30">
         <Button name="btn_far" float="true" pos="600,0,664,28" text="卸载"/></ListContainerElement></List>)",
       "btn_far"},
      {"a button under a web view",
       LR"(<WebBrowser name="web" height="150"/><Button name="btn_refresh" float="true" pos="250,8,290,38"
         text="刷新"/>)",
       "lies under the native widget of web"},
      {"a label under a text box's entry",
       LR"(<Edit name="edt" height="30"/><Label name="lbl_under" float="true" pos="200,4,290,26"
         text="提示" font="0"/>)",
       "lies under the native widget of edt"},
      {"a button beside a web view and spacers around it",
       LR"(<HorizontalLayout height="150"><Control/><WebBrowser name="web" width="200"/>
         <Button name="btn_refresh" width="40" text="刷新"/></HorizontalLayout>)",
       nullptr},
      {"a veil over the page hides the texts under it",
       LR"(<Label height="30" text="请用USB线连接手机" font="0"/><Label name="cut" width="40" height="30"
         text="一段很长的文字" font="0"/><VerticalLayout float="true" pos="0,0,300,200" bkcolor="#E0202020">
         <Label height="30" text="打开USB调试" font="0"/></VerticalLayout>)",
       nullptr},
      {"a faint veil hides nothing",
       LR"(<Label height="30" text="请用USB线连接手机" font="0"/>
         <VerticalLayout float="true" pos="0,0,300,200" bkcolor="#40202020">
         <Label height="30" text="打开USB调试" font="0"/></VerticalLayout>)",
       "overlaps"},
      {"a text half under a veil shows",
       LR"(<Label name="cut" width="40" height="30" text="一段很长的文字" font="0"/>
         <Control float="true" pos="20,0,300,200" bkcolor="#FF202020"/>)",
       "is cut"},
      {"what a veil draws is checked",
       LR"(<VerticalLayout float="true" pos="0,0,300,200" bkcolor="#E0202020">
         <Label height="30" text="请用USB线连接手机" font="0"/>
         <Label float="true" pos="0,0,200,30" text="打开USB调试" font="0"/></VerticalLayout>)",
       "overlaps"},
      {"a text in the colour behind it",
       LR"(<Option name="opt_4_0" height="30" selected="true" text="Android 4.0" textcolor="#FF2D8CF0"
         selectedtextcolor="#FFFFFFFF" bkcolor="#FFFFFFFF"/>)",
       "cannot be seen"},
      {"a dash that fills its own glyph box shows",
       LR"(<Button name="minbtn" width="30" height="30" text="–" textcolor="#FFFFFFFF" bkcolor="#FF2D8CF0"/>)",
       nullptr},
      {"hidden controls do not count",
       LR"(<Label name="gone" float="true" pos="250,0,400,30" text="看不见"
         visible="false"/>)",
       nullptr},
  };
  for (const Case& c : cases) {
    // A new window for each case, so no control of an earlier layout can add a fault.
    TestWindow window(Layout(c.body));
    ASSERT_NE(window.Open(300, 200), nullptr) << c.what;
    // The size passed must match the size the window was opened with, as the edges are judged
    // against it.
    const std::vector<std::string> faults = ui::testing::LayoutFaults(&window.Manager(), ui::SIZE{300, 200});
    // All faults are joined so that a failing case prints everything the checker reported.
    std::string all;
    for (const std::string& fault : faults) all += fault + "\n";
    if (!c.fault) {
      EXPECT_TRUE(faults.empty()) << c.what << ":\n" << all;
    } else {
      // The count matters as much as the text: a second, unexpected report fails the case even
      // when the right one is present.
      EXPECT_EQ(faults.size(), 1u) << c.what << ":\n" << all;
      EXPECT_NE(all.find(c.fault), std::string::npos) << c.what << ":\n" << all;
    }
    // Failed EXPECTs do not leave the loop, so the window is destroyed in those cases too and the
    // next case still runs.
    plat::DestroyWindow(window.GetHWND());
  }
}

// The display may give a native widget more room than its control's box (an entry's own
// minimum height): the widget then covers what lies beside the box and takes its clicks.
TEST(LayoutCheckTest, FindsANativeWidgetReachingOutsideItsBox) {
  TestWindow window(Layout(LR"(<Edit name="edt_contact" height="20"/><Button name="btn_submit" height="30"
      text="提交"/>)"));
  ASSERT_NE(window.Open(300, 200), nullptr);
  // The boxes are read straight from the controls below, so the layout has to be worked out first.
  window.Manager().UpdateLayout();
  ui::CControlUI* edit = window.Find(L"edt_contact");
  const ui::RECT box = edit->GetPos();
  // The baseline: a widget exactly on its box gives no fault, so the faults further down come from
  // the added height alone.
  const std::vector<ui::NativeWidgetPlace> exact = {{edit, box}};
  EXPECT_TRUE(ui::testing::LayoutFaults(&window.Manager(), ui::SIZE{300, 200}, &exact).empty());
  // The entry's box runs from 0 to 20 and the button from 20 to 50. With 18 more pixels the widget
  // ends at 38 and covers the upper part of the button.
  const std::vector<ui::NativeWidgetPlace> taller = {{edit, ui::RECT{box.left, box.top, box.right, box.bottom + 18}}};
  const std::vector<std::string> faults = ui::testing::LayoutFaults(&window.Manager(), ui::SIZE{300, 200}, &taller);
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  // The three parts are looked for in the joined text without counting faults, so the test does
  // not fix how the checker divides them into messages.
  EXPECT_NE(all.find("native widget of edt_contact"), std::string::npos) << all;
  EXPECT_NE(all.find("reaches outside its box"), std::string::npos) << all;
  EXPECT_NE(all.find("btn_submit"), std::string::npos) << all;
  // A widget whose control left the tree counts for nothing.
  TestWindow other(Layout(LR"(<Button name="btn_submit" height="30" text="提交"/>)"));
  ASSERT_NE(other.Open(300, 200), nullptr);
  // The list still points to the edit of the first window, which is therefore destroyed only after
  // this call. Were the place counted, its 0 to 38 would cover this window's button at 0 to 30 and
  // give a fault.
  EXPECT_TRUE(ui::testing::LayoutFaults(&other.Manager(), ui::SIZE{300, 200}, &taller).empty());
  plat::DestroyWindow(other.GetHWND());
  plat::DestroyWindow(window.GetHWND());
}

// A web view that kept an earlier, smaller size (the window grew) leaves part of its box
// empty; an entry may stand inside its box.
TEST(LayoutCheckTest, FindsAWebViewNotFillingItsBox) {
  // The entry takes the top 30 pixels and the web view stretches over the other 170.
  TestWindow window(Layout(LR"(<Edit name="edt_search" height="30"/><WebBrowser name="ie_page"/>)"));
  ASSERT_NE(window.Open(300, 200), nullptr);
  window.Manager().UpdateLayout();
  ui::CControlUI* edit = window.Find(L"edt_search");
  ui::CControlUI* web = window.Find(L"ie_page");
  const ui::RECT entry = edit->GetPos();
  const ui::RECT box = web->GetPos();
  // Two pixels smaller on each side: 2,2 to 298,28 within a box of 0,0 to 300,30.
  const ui::RECT inner_entry{entry.left + 2, entry.top + 2, entry.right - 2, entry.bottom - 2};
  const std::vector<ui::NativeWidgetPlace> filled = {{edit, inner_entry}, {web, box}};
  // The smaller entry passes along with a web view that matches its box.
  EXPECT_TRUE(ui::testing::LayoutFaults(&window.Manager(), ui::SIZE{300, 200}, &filled).empty());
  // The web view now ends at 200 instead of 300, so the right third of its box stays empty. The
  // entry is left as it was.
  const std::vector<ui::NativeWidgetPlace> narrower = {{edit, inner_entry},
                                                       {web, ui::RECT{box.left, box.top, box.right - 100, box.bottom}}};
  std::string all;
  for (const std::string& fault : ui::testing::LayoutFaults(&window.Manager(), ui::SIZE{300, 200}, &narrower)) {
    all += fault + "\n";
  }
  EXPECT_NE(all.find("the web view of ie_page"), std::string::npos) << all;
  EXPECT_NE(all.find("does not fill its box"), std::string::npos) << all;
  // The entry does not fill its box either, yet it must not be named: the rule about filling the
  // box is for web views.
  EXPECT_EQ(all.find("edt_search"), std::string::npos) << all;
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
