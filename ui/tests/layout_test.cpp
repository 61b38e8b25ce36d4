// Tests of the containers, the layouts and the lists.
#include <gtest/gtest.h>

#include "ui/core/controls.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"
#include "ui/web/web_browser.h"

namespace {

using ui::POINT;
using ui::RECT;
using ui::SIZE;

// The fixture's tests take their numbers from this layout in a 400 x 300 window, so a changed size
// here changes the expected boxes. The hidden list and web view take no room: the flow of root
// holds caption, body, row and tabs, with three gaps of 5 between them. The Default value is an
// attribute list inside an attribute, hence its escaped quotes.
constexpr wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" caption="0,0,0,30" roundcorner="6,6">
  <Font id="1" name="WenQuanYi Micro Hei" size="14" bold="true"/>
  <Default name="Button" value="textcolor=&quot;#FF112233&quot;"/>
  <VerticalLayout name="root" inset="10,10,10,10" childpadding="5" bkcolor="#FFFFFFFF">
    <HorizontalLayout name="caption" height="30">
      <Label name="title" text="标题" font="1"/>
      <Button name="btn_min" width="20"/>
      <Button name="btn_close" width="20" padding="4,0,0,0"/>
    </HorizontalLayout>
    <Text name="body" text="{c #FF0000}红{/c}字" showhtml="true"/>
    <HorizontalLayout name="row" height="40" minheight="50">
      <Option name="opt_a" group="g" selected="true" width="60"/>
      <Option name="opt_b" group="g" width="60"/>
      <CheckBox name="chk" width="60" maxwidth="40"/>
      <Edit name="edt" />
    </HorizontalLayout>
    <TabLayout name="tabs" height="40">
      <Label name="page0" text="a"/>
      <Label name="page1" text="b"/>
    </TabLayout>
    <Control name="float" float="true" pos="300,5,320,25"/>
    <List name="list" height="0" visible="false">
      <ListContainerElement name="listrow"><ListContainerColumnItem name="cell"/></ListContainerElement>
    </List>
    <WebBrowser name="web" visible="false"/>
  </VerticalLayout>
</Window>)";

// GoogleTest makes a new fixture for each test, so a control hidden or disabled by one test is
// back in its first state for the next.
class LayoutTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test's body, which would otherwise use controls that were never
  // built.
  void SetUp() override { ASSERT_NE(window_.Open(400, 300), nullptr); }
  void TearDown() override { plat::DestroyWindow(window_.GetHWND()); }
  // Brings the layout up to date before reading the box, so changes made just before are included.
  // The name must exist, as the result of Find is used unchecked.
  RECT Pos(const std::wstring& name) {
    window_.Manager().UpdateLayout();
    return window_.Find(name)->GetPos();
  }
  TestWindow window_{kLayout};
};

TEST_F(LayoutTest, ControlsHaveTheNamesAndClassesOfTheLayout) {
  // The list includes hidden controls and those nested in them, such as cell, which are found by
  // name all the same. The class name of the column item has no UI at its end, unlike the others.
  const std::pair<const wchar_t*, const wchar_t*> expected[] = {
      {L"root", L"VerticalLayoutUI"}, {L"caption", L"HorizontalLayoutUI"},
      {L"title", L"LabelUI"},         {L"btn_close", L"ButtonUI"},
      {L"body", L"TextUI"},           {L"opt_a", L"OptionUI"},
      {L"chk", L"CheckBoxUI"},        {L"edt", L"EditUI"},
      {L"tabs", L"TabLayoutUI"},      {L"float", L"ControlUI"},
      {L"list", L"ListUI"},           {L"listrow", L"ListContainerElementUI"},
      {L"cell", L"ListContainerColumnItem"}, {L"web", L"WebBrowserUI"}};
  for (const auto& [name, cls] : expected) {
    ui::CControlUI* control = window_.Find(name);
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->GetClass(), cls) << name;
  }
  EXPECT_EQ(window_.Find(L"missing"), nullptr);
  // The web view knows its host window even though the layout hides it.
  EXPECT_EQ(static_cast<ui::CActiveXUI*>(window_.Find(L"web"))->GetHostWindow(), window_.GetHWND());
  // The button sets no colour of its own; this one comes from the Default element for Button.
  EXPECT_EQ(window_.Find<ui::CButtonUI>(L"btn_min")->GetTextColor(), 0xFF112233u);
  EXPECT_EQ(window_.Manager().GetCaptionRect().bottom, 30);
  EXPECT_EQ(window_.Manager().GetRoundCorner(), (SIZE{6, 6}));
  EXPECT_TRUE(window_.Manager().GetFontInfo(1).bold);
}

TEST_F(LayoutTest, PositionsFollowSizesPaddingInsetsAndSpacing) {
  // Inset 10 each side: 380 x 280 for children, 5 between them.
  EXPECT_EQ(Pos(L"caption"), (RECT{10, 10, 390, 40}));
  // Fixed widths 20 and 20 (+4 padding) leave 336 to the stretching label.
  EXPECT_EQ(Pos(L"title"), (RECT{10, 10, 346, 40}));
  // The small button ends at 366; the 4 pixels of left padding then move the close button's start
  // to 370.
  EXPECT_EQ(Pos(L"btn_min"), (RECT{346, 10, 366, 40}));
  EXPECT_EQ(Pos(L"btn_close"), (RECT{370, 10, 390, 40}));
  // The row asks 40 but its minimum is 50; the check box is capped at its maximum width.
  const RECT row = Pos(L"row");
  EXPECT_EQ(row.Height(), 50);
  // The layout asks for a width of 60, but maxwidth is 40.
  EXPECT_EQ(Pos(L"chk").Width(), 40);
  // The edit has no width and takes what is left, 220, including the 20 pixels the capped check
  // box gave up.
  EXPECT_EQ(Pos(L"edt").Width(), 380 - 60 - 60 - 40);
  // The text stretches over what fixed heights leave: 280 - 30 - 50 - 40 - 3 * 5.
  EXPECT_EQ(Pos(L"body").Height(), 145);
  // Float controls sit relative to the parent's corner, outside the flow.
  EXPECT_EQ(Pos(L"float"), (RECT{300, 5, 320, 25}));
}

// The four numbers of float are fractions of the parent's size for left, top, right and bottom,
// and pos adds pixels to each. In the 400 x 300 cover, centre starts at 0.5 * 400 - 50 = 150 and
// 0.5 * 300 - 20 = 130, and ends at 200 + 50 = 250 and 150 + 20 = 170.
TEST(FloatTest, AFloatPlacedByFractionsFollowsItsParentsSize) {
  // The button under spans 300 to 340 and 10 to 30, so the point 320,20 tried below lies in both
  // it and the cover. The cover stands later in the layout and is on top.
  TestWindow window(LR"(<Window><VerticalLayout name="page">
    <Button name="under" float="true" pos="300,10,340,30"/>
    <VerticalLayout name="cover" float="0,0,1,1" pos="0,0,0,0">
      <Control name="centre" float="0.5,0.5,0.5,0.5" pos="-50,-20,50,20"/>
      <Button name="corner" float="1,0,1,0" pos="-30,0,0,30"/>
    </VerticalLayout>
  </VerticalLayout></Window>)");
  ASSERT_NE(window.Open(400, 300), nullptr);
  // Lays out before each reading, so the same lambda serves before and after the resize.
  const auto pos = [&](const wchar_t* name) {
    window.Manager().UpdateLayout();
    return window.Find(name)->GetPos();
  };
  EXPECT_EQ(pos(L"cover"), (RECT{0, 0, 400, 300}));
  EXPECT_EQ(pos(L"centre"), (RECT{150, 130, 250, 170}));
  EXPECT_EQ(pos(L"corner"), (RECT{370, 0, 400, 30}));
  // What lies under the cover is out of reach.
  EXPECT_EQ(window.Manager().FindControl(POINT{320, 20})->GetName(), L"cover");
  // The fractions are applied to the new size while the pixel offsets stay: centre now starts at
  // 400 - 50 = 350 and 250 - 20 = 230 and is still 100 x 40.
  window.ResizeClient(800, 500);
  EXPECT_EQ(pos(L"cover"), (RECT{0, 0, 800, 500}));
  EXPECT_EQ(pos(L"centre"), (RECT{350, 230, 450, 270}));
  EXPECT_EQ(pos(L"corner"), (RECT{770, 0, 800, 30}));
  plat::DestroyWindow(window.GetHWND());
}

TEST_F(LayoutTest, FindControlByPointTakesTheTopmostMouseControl) {
  auto& manager = window_.Manager();
  EXPECT_EQ(manager.FindControl(POINT{375, 20})->GetName(), L"btn_close");
  EXPECT_EQ(manager.FindControl(POINT{50, 20})->GetName(), L"title");
  // This point is also inside the caption's row and its title; the float comes later among root's
  // children and wins.
  EXPECT_EQ(manager.FindControl(POINT{310, 10})->GetName(), L"float");
  // The point lies in root's inset of 10, where no child reaches, so root itself is found.
  EXPECT_EQ(manager.FindControl(POINT{2, 2})->GetName(), L"root");
  EXPECT_EQ(manager.FindControl(POINT{500, 500}), nullptr);
  window_.Find(L"btn_close")->SetVisible(false);
  // Without the button the row may be divided anew, so the test asks just that the hidden button
  // is not found, not which control is.
  EXPECT_NE(manager.FindControl(POINT{375, 20})->GetName(), L"btn_close");
  window_.Find(L"title")->SetMouseEnabled(false);
  // A control with the mouse disabled lets the point through to the container behind it.
  EXPECT_EQ(manager.FindControl(POINT{50, 20})->GetName(), L"caption");
}

TEST_F(LayoutTest, TabLayoutShowsOnePage) {
  auto* tabs = window_.Find<ui::CTabLayoutUI>(L"tabs");
  // The first page is chosen without any call.
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(window_.Find(L"page0")->IsVisible());
  EXPECT_FALSE(window_.Find(L"page1")->IsVisible());
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_FALSE(window_.Find(L"page0")->IsVisible());
  EXPECT_TRUE(window_.Find(L"page1")->IsVisible());
  // The page fills the whole box of the tab layout.
  EXPECT_EQ(Pos(L"page1"), Pos(L"tabs"));
  // With two pages, 0 and 1 are the valid indexes. The refused call leaves page1 selected, as the
  // checks below show.
  EXPECT_FALSE(tabs->SelectItem(2));
  // Hiding the tab layout hides the page inside it.
  tabs->SetVisible(false);
  // IsVisible takes the parents into account: the page was not hidden itself.
  EXPECT_FALSE(window_.Find(L"page1")->IsVisible());
  tabs->SetVisible(true);
  EXPECT_TRUE(window_.Find(L"page1")->IsVisible());
}

TEST(ContainerTest, AddInsertRemoveAndScroll) {
  TestWindow window(LR"(<Window><List name="list" vscrollbar="true"/></Window>)");
  // A height of 124 is no multiple of the row height, so the scroll range, 220 - 124 = 96, is not
  // a whole number of rows.
  ASSERT_NE(window.Open(200, 124), nullptr);
  auto* list = window.Find<ui::CListUI>(L"list");
  for (int i = 0; i < 10; ++i) {
    auto* row = new ui::CListLabelElementUI;
    row->SetName(L"row" + std::to_wstring(i));
    row->SetFixedHeight(20);
    // A row that was added belongs to the list, so the test does not delete it.
    ASSERT_TRUE(list->Add(row));
  }
  auto* first = new ui::CListLabelElementUI;
  first->SetName(L"first");
  first->SetFixedHeight(20);
  ASSERT_TRUE(list->AddAt(first, 0));
  EXPECT_EQ(list->GetCount(), 11);
  // Inserting at 0 moved row0 from index 0 to 1; the next check wants the row's own stored index
  // to have followed.
  EXPECT_EQ(list->GetItemIndex(window.Find(L"row0")), 1);
  EXPECT_EQ(static_cast<ui::CListLabelElementUI*>(window.Find(L"row0"))->GetIndex(), 1);
  auto* stray = new ui::CListLabelElementUI;
  // Index 99 is far past the 11 rows. A refused row stays with the caller, which is why the test
  // deletes it.
  EXPECT_FALSE(list->AddAt(stray, 99));
  delete stray;

  window.Manager().UpdateLayout();
  // 11 rows of 20 in 124 pixels.
  EXPECT_EQ(list->GetList()->GetScrollRange().cy, 11 * 20 - 124);
  // A negative count scrolls down, 20 pixels a step here, so two steps give 40.
  ui::testing::Scroll(window.Manager(), L"row2", -2);
  EXPECT_EQ(list->GetList()->GetScrollPos().cy, 40);
  window.Manager().UpdateLayout();
  // With first in front, row2 is the fourth row: 60 from the top of the content, 20 from the top
  // of the view after scrolling by 40.
  EXPECT_EQ(window.Find(L"row2")->GetPos().top, 3 * 20 - 40);
  // Ten steps up would go 200 pixels back from 40; the position stops at 0.
  ui::testing::Scroll(window.Manager(), L"row4", 10);
  EXPECT_EQ(list->GetList()->GetScrollPos().cy, 0);

  EXPECT_TRUE(list->SelectItem(3));
  EXPECT_TRUE(list->Remove(window.Find(L"first")));
  // Index 3 was row2. Removing the row before it moves the selection to 2, so the same row stays
  // selected.
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(window.Find(L"first"), nullptr);
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0);
  // -1 stands for no selection.
  EXPECT_EQ(list->GetCurSel(), -1);
  plat::DestroyWindow(window.GetHWND());
}

TEST(ContainerTest, TileLayoutFillsRowsOfCells) {
  TestWindow window(LR"(<Window><TileLayout name="tiles" itemsize="100,50" childpadding="10">
      <Control name="t0"/><Control name="t1"/><Control name="t2"/><Control name="t3"/>
    </TileLayout></Window>)");
  ASSERT_NE(window.Open(330, 200), nullptr);
  window.Manager().UpdateLayout();
  // (330 + 10) / (100 + 10) = 3 columns.
  EXPECT_EQ(window.Find(L"t0")->GetPos(), (RECT{0, 0, 100, 50}));
  // The third column starts at 2 * (100 + 10) = 220 and ends at 320; the 10 pixels left over stay
  // empty. The last column needs no gap after it, hence the 10 added to the width in the sum
  // above.
  EXPECT_EQ(window.Find(L"t2")->GetPos(), (RECT{220, 0, 320, 50}));
  // The fourth cell begins a new row at 50 + 10 = 60, as childpadding also separates the rows.
  EXPECT_EQ(window.Find(L"t3")->GetPos(), (RECT{0, 60, 100, 110}));
  plat::DestroyWindow(window.GetHWND());
}

TEST(ContainerTest, LayoutThatDoesNotParseBuildsNothing) {
  // One builder goes through all the failures, so the last check shows that none of them left
  // something behind to build from.
  ui::CDialogBuilder builder;
  // The vertical layout is never closed, so the text is not well-formed XML.
  EXPECT_EQ(builder.Create(std::wstring(L"<Window><VerticalLayout></Window>")), nullptr);
  EXPECT_FALSE(builder.GetLastError().empty());
  // A file that does not exist gives null, as does the unknown number on the next line.
  EXPECT_EQ(builder.Create(L"no-such-layout.xml"), nullptr);
  EXPECT_EQ(builder.Create(99999, L"XML"), nullptr);
  // Nothing kept: a copy makes nothing either.
  EXPECT_EQ(builder.Create(), nullptr);
}

}  // namespace
