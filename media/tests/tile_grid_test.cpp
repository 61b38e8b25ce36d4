// Tests of the month grid of the picture and video pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <list>
#include <set>
#include <string>

#include "media/tile/tile_grid.h"
#include "ui/base/skin.h"
#include "ui/core/button.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"

namespace {

// Noon of a day of 2024 in local time, in milliseconds.
plat::INT64 Day(int month, int day) {
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return static_cast<plat::INT64>(std::mktime(&local)) * 1000;
}

// Entries in the store's order (newest first), by month and day.
std::list<MediaItemInfo> Entries(const std::vector<std::pair<int, int>>& dates) {
  std::list<MediaItemInfo> entries;
  int id = 1;
  for (const auto& [month, day] : dates) {
    MediaItemInfo entry;
    entry.OrigId = id;
    entry.DataPath = L"/sdcard/DCIM/" + std::to_wstring(id) + L".jpg";
    entry.Title = std::to_wstring(id);
    entry.DateTaken = Day(month, day);
    // The file's change time says nothing about the month it is shown under.
    entry.Modified = Day(12, 1);
    entries.push_back(entry);
    ++id;
  }
  return entries;
}

std::vector<plat::INT64> Dates(const std::list<MediaItemInfo>& entries) {
  std::vector<plat::INT64> dates;
  for (const MediaItemInfo& entry : entries) dates.push_back(entry.DateTaken);
  return dates;
}

// "2024-05:3" for a month of three entries.
std::vector<std::string> Shape(const std::vector<TileGridMonth>& months) {
  std::vector<std::string> shape;
  for (const TileGridMonth& month : months) {
    shape.push_back(std::string(month.name.begin(), month.name.end()) + ":" + std::to_string(month.entries.size()));
  }
  return shape;
}

TEST(GroupByMonth, MonthsInTheOrderTheyCome) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> dates;
    std::vector<std::string> shape;
  } cases[] = {
      {"seven and three", {{5, 9}, {5, 8}, {5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}, {4, 3}, {4, 2}, {4, 1}},
       {"2024-05:7", "2024-04:3"}},
      {"six of one month", {{3, 6}, {3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 1}}, {"2024-03:6"}},
      {"interleaved", {{5, 9}, {4, 9}, {5, 8}, {4, 8}}, {"2024-05:2", "2024-04:2"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(GroupByMonth(Dates(Entries(c.dates)))), c.shape) << c.what;
  // Interleaved months keep their own order inside each month.
  const std::vector<TileGridMonth> months = GroupByMonth(Dates(Entries({{5, 9}, {4, 9}, {5, 8}, {4, 8}})));
  EXPECT_EQ(months[0].entries, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(months[1].entries, (std::vector<std::size_t>{1, 3}));
}

// The months of dates, each date checked against the month it is formatted with.
void ExpectEveryDateUnderItsOwnMonth(const std::vector<plat::INT64>& dates, const char* zone) {
  std::set<std::wstring> names;
  std::size_t grouped = 0;
  for (const TileGridMonth& month : GroupByMonth(dates)) {
    EXPECT_TRUE(names.insert(month.name).second) << std::string(month.name.begin(), month.name.end()) << " " << zone;
    for (const std::size_t index : month.entries) {
      MediaItemInfo entry;
      entry.DateTaken = dates[index];
      EXPECT_EQ(MonthOf(entry), month.name) << dates[index] << " " << zone;
    }
    grouped += month.entries.size();
  }
  EXPECT_EQ(grouped, dates.size()) << zone;
}

// Every date lands in the month it is formatted with, at the months' edges too: times before
// 1970, microseconds, the last millisecond of a month, dates that cannot be converted, and the
// hours of years whose clocks change (one zone changed at midnight).
TEST(GroupByMonth, EveryDateUnderItsOwnMonth) {
  const char* const before = std::getenv("TZ");
  const std::string kept = before != nullptr ? before : "";
  for (const char* zone : {"UTC", "Europe/Berlin", "America/Sao_Paulo"}) {
    setenv("TZ", zone, 1);
    tzset();
    std::vector<plat::INT64> dates;
    for (int month = 12; month >= 1; --month) {
      std::tm local{};
      local.tm_year = 124;
      local.tm_mon = month - 1;
      local.tm_mday = 1;
      local.tm_isdst = -1;
      const plat::INT64 start = static_cast<plat::INT64>(std::mktime(&local)) * 1000;
      for (const plat::INT64 step : {1, 0, -1, -1000}) dates.push_back(start + step);
      dates.push_back(start * 1000 + 1);
      dates.push_back(start * 1000 - 1);
    }
    const plat::INT64 odd[] = {plat::INT64{1} << 48, (plat::INT64{1} << 48) - 1, 1000, 0, -1, -999, -1000, -1001,
                               -86400000LL * 40, std::numeric_limits<plat::INT64>::max(),
                               std::numeric_limits<plat::INT64>::min()};
    dates.insert(dates.end(), std::begin(odd), std::end(odd));
    ExpectEveryDateUnderItsOwnMonth(dates, zone);
    // Every hour of 2018 and 2019, newest first, as a list sorts them.
    std::vector<plat::INT64> hours;
    for (plat::INT64 hour = 1577836800LL + 1800; hour > 1514764800LL - 86400; hour -= 3600) hours.push_back(hour * 1000);
    ExpectEveryDateUnderItsOwnMonth(hours, zone);
  }
  if (before != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

constexpr wchar_t kLayout[] = LR"(<Window><TileGrid name="grid" vscrollbar="true"/></Window>)";

// The grid's list, as the pages' layouts make it.
class GridControls : public ui::IDialogBuilderCallback {
 public:
  ui::CControlUI* CreateControl(const wchar_t* class_name) override {
    return std::wstring(class_name) == kTileGridListClass ? new CTileGridListUI : nullptr;
  }
};

class TileGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    ASSERT_NE(window_.Open(1000, 700), nullptr);
    ASSERT_TRUE(grid_.Init(&window_.Manager(), window_.Find<ui::CContainerUI>(L"grid"), &controls_));
    grid_.SetCheckChanged([this](const std::wstring& path, bool checked) {
      if (checked) {
        checked_.insert(path);
      } else {
        checked_.erase(path);
      }
    });
    entries_ = Entries({{5, 9}, {5, 8}, {5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}, {4, 3}, {4, 2}, {4, 1}});
    entries_.front().HasThumbnail = true;
    entries_.front().ThumbPath = L"/thumbs/1.jpg";
  }
  void TearDown() override { plat::DestroyWindow(window_.GetHWND()); }

  ui::CContainerUI* List() { return window_.Find<ui::CContainerUI>(L"grid"); }
  ui::CControlUI* Line(int index) { return List()->GetItemAt(index); }
  ui::CControlUI* Sub(ui::CControlUI* control, const wchar_t* name) {
    return window_.Manager().FindSubControlByName(control, name);
  }
  // The grid filled from entries_.
  TileGridEntries Fill(bool show_bar, const CTileGrid::TileMade& made) {
    model_ = MediaEntries(entries_);
    grid_.Fill(&model_, show_bar, made);
    return grid_.Shown();
  }

  GridControls controls_;
  TestWindow window_{kLayout, &controls_};
  CTileGrid grid_;
  std::list<MediaItemInfo> entries_;
  MediaEntries model_;
  std::set<std::wstring> checked_;
};

TEST_F(TileGridTest, FillBuildsHeadersRowsAndTiles) {
  std::vector<std::wstring> days;
  const TileGridEntries shown = Fill(true, [&](MediaItemInfo&, CPicUI& tile, const std::wstring& day) {
    EXPECT_TRUE(tile.IsShowBar());
    days.push_back(day);
  });
  ASSERT_EQ(List()->GetCount(), 5);
  EXPECT_EQ(Line(0)->GetName(), kMonthHeaderName);
  EXPECT_EQ(Sub(Line(0), L"lab_grpname")->GetText(), L"2024-05");
  EXPECT_EQ(Line(1)->GetUserData(), L"2024-05");
  EXPECT_EQ(static_cast<ui::CContainerUI*>(Sub(Line(1), L"piclayout"))->GetCount(), 5);
  EXPECT_EQ(static_cast<ui::CContainerUI*>(Sub(Line(2), L"piclayout"))->GetCount(), 2);
  EXPECT_EQ(Sub(Line(3), L"lab_grpname")->GetText(), L"2024-04");
  EXPECT_EQ(static_cast<ui::CContainerUI*>(Sub(Line(4), L"piclayout"))->GetCount(), 3);
  ASSERT_EQ(shown.size(), 10u);
  EXPECT_EQ(days.front(), L"2024-05-09");

  ui::CControlUI* first = grid_.TileOf(L"/sdcard/DCIM/1.jpg");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetTag(), 1u);
  EXPECT_EQ(Sub(first, L"thumb")->GetBkImage(), L"/thumbs/1.jpg");
  EXPECT_EQ(Sub(grid_.TileOf(L"/sdcard/DCIM/2.jpg"), L"thumb")->GetBkImage(), L"");

  // A new fill after a clear starts from nothing.
  grid_.Clear();
  EXPECT_EQ(List()->GetCount(), 0);
  EXPECT_EQ(grid_.TileOf(L"/sdcard/DCIM/1.jpg"), nullptr);
}

TEST_F(TileGridTest, CheckingAMonthChecksExactlyThatMonth) {
  Fill(true, nullptr);
  grid_.SetGroupChecked(Line(3), true);
  EXPECT_EQ(checked_, (std::set<std::wstring>{L"/sdcard/DCIM/8.jpg", L"/sdcard/DCIM/9.jpg", L"/sdcard/DCIM/10.jpg"}));
  ui::CControlUI* tile = grid_.TileOf(L"/sdcard/DCIM/8.jpg");
  EXPECT_TRUE(Sub(tile, L"chkb_img")->IsOwnVisible());
  EXPECT_FALSE(Sub(tile, L"imgbar")->IsOwnVisible());

  grid_.SetGroupChecked(Line(0), true);
  EXPECT_EQ(checked_.size(), 10u);
  grid_.SetGroupChecked(Line(0), false);
  EXPECT_EQ(checked_.size(), 3u);
  EXPECT_TRUE(Sub(grid_.TileOf(L"/sdcard/DCIM/1.jpg"), L"imgbar")->IsOwnVisible());

  grid_.SetAllChecked(true);
  EXPECT_EQ(checked_.size(), 10u);
  EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(Sub(Line(0), L"chkb_grpall"))->GetCheck());
  grid_.SetAllChecked(false);
  EXPECT_TRUE(checked_.empty());

  // One tile under the pointer, without touching what shows (its hover state shows the box).
  ui::TEventUI enter;
  enter.Type = ui::UIEVENT_MOUSEENTER;
  tile->GetParent()->DoEvent(enter);
  grid_.SetTileChecked(tile, true, false);
  EXPECT_EQ(checked_, std::set<std::wstring>{L"/sdcard/DCIM/8.jpg"});
  EXPECT_TRUE(Sub(tile, L"chkb_img")->IsOwnVisible());
  grid_.SetTileChecked(tile, false, false);
  EXPECT_TRUE(Sub(tile, L"chkb_img")->IsOwnVisible());
  // Off the pointer a tile's box shows its check alone.
  ui::CControlUI* other = grid_.TileOf(L"/sdcard/DCIM/9.jpg");
  grid_.SetTileChecked(other, true, false);
  EXPECT_TRUE(Sub(other, L"chkb_img")->IsOwnVisible());
  grid_.SetTileChecked(other, false, false);
  EXPECT_FALSE(Sub(other, L"chkb_img")->IsOwnVisible());
}

TEST_F(TileGridTest, TheMonthBoxSitsTwoLevelsBelowItsHeader) {
  Fill(false, nullptr);
  ui::CControlUI* box = Sub(Line(3), L"chkb_grpall");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetParent()->GetParent(), Line(3));
}

// A year of pictures, 272 a month and 8 in January: only the lines in and near the view are
// controls, wherever the view is; a month's box checks that month, all checks all, and a tile
// that comes into view shows its entry's check.
TEST_F(TileGridTest, AGridOfThousandsHoldsTheLinesNearTheViewAndChecksFromItsModel) {
  std::vector<std::pair<int, int>> dates;
  for (int month = 12; month >= 1; --month) {
    for (int i = 0; i < (month > 1 ? 272 : 8); ++i) dates.emplace_back(month, 28 - i / 10);
  }
  entries_ = Entries(dates);
  int made = 0;
  const TileGridEntries shown = Fill(true, [&](MediaItemInfo&, CPicUI&, const std::wstring&) { ++made; });
  window_.Manager().UpdateLayout();
  ASSERT_EQ(shown.size(), 3000u);
  const auto lines_held = [this] { return List()->GetCount(); };
  EXPECT_GT(lines_held(), 3);
  EXPECT_LT(lines_held(), 30);
  EXPECT_LT(made, 150);
  EXPECT_EQ(Sub(Line(0), L"lab_grpname")->GetText(), L"2024-12");
  // The whole grid scrolls: 12 headers and 607 rows.
  const int range = List()->GetScrollRange().cy;
  EXPECT_GT(range, 600 * 165 - 700);
  EXPECT_EQ(grid_.TileOf(L"/sdcard/DCIM/3000.jpg"), nullptr);

  const auto header_of = [this](const std::wstring& month) -> ui::CControlUI* {
    for (int i = 0; i < List()->GetCount(); ++i) {
      if (Line(i)->GetName() == kMonthHeaderName && Line(i)->GetUserData() == month) return Line(i);
    }
    return nullptr;
  };
  List()->SetScrollPos(plat::SIZE{0, range});
  window_.Manager().UpdateLayout();
  EXPECT_LT(lines_held(), 30);
  ASSERT_NE(grid_.TileOf(L"/sdcard/DCIM/3000.jpg"), nullptr);
  ASSERT_NE(header_of(L"2024-01"), nullptr);
  grid_.SetGroupChecked(header_of(L"2024-01"), true);
  EXPECT_EQ(checked_.size(), 8u);
  EXPECT_EQ(checked_.count(L"/sdcard/DCIM/2993.jpg"), 1u);
  EXPECT_EQ(checked_.count(L"/sdcard/DCIM/2992.jpg"), 0u);
  EXPECT_TRUE(Sub(grid_.TileOf(L"/sdcard/DCIM/3000.jpg"), L"chkb_img")->IsOwnVisible());

  // Back at the top, December is not checked; all is, and so is what comes into view.
  List()->SetScrollPos(plat::SIZE{0, 0});
  window_.Manager().UpdateLayout();
  ASSERT_NE(grid_.TileOf(L"/sdcard/DCIM/1.jpg"), nullptr);
  EXPECT_FALSE(static_cast<ui::CCheckBoxUI*>(Sub(grid_.TileOf(L"/sdcard/DCIM/1.jpg"), L"chkb_img"))->GetCheck());
  grid_.SetAllChecked(true);
  EXPECT_EQ(checked_.size(), 3000u);
  List()->SetScrollPos(plat::SIZE{0, range / 2});
  window_.Manager().UpdateLayout();
  ui::CControlUI* middle = nullptr;
  for (int id = 1; id <= 3000 && middle == nullptr; ++id) middle = grid_.TileOf(L"/sdcard/DCIM/" + std::to_wstring(id) + L".jpg");
  ASSERT_NE(middle, nullptr);
  EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(Sub(middle, L"chkb_img"))->GetCheck());
  EXPECT_FALSE(Sub(middle, L"imgbar")->IsOwnVisible());
  for (int i = 0; i < List()->GetCount(); ++i) {
    if (Line(i)->GetName() == kMonthHeaderName) {
      EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(Sub(Line(i), L"chkb_grpall"))->GetCheck());
    }
  }
  grid_.SetAllChecked(false);
  EXPECT_TRUE(checked_.empty());
  EXPECT_FALSE(static_cast<ui::CCheckBoxUI*>(Sub(middle, L"chkb_img"))->GetCheck());
  EXPECT_TRUE(Sub(middle, L"imgbar")->IsOwnVisible());
}

}  // namespace
