// The media list gathered from the agent's pages: bounded in rows, bytes and pages whatever the
// phone claims, cut-short lists said to be so, and names of stray bytes costing only their row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"
#include "services/adb/media_list_merge.h"

namespace {

// A page of rows first..first+count-1 that claims total rows.
std::string Page(long first, long count, long total, const std::string& name = "a.mp3") {
  std::string rows;
  for (long id = first; id < first + count; ++id) {
    if (!rows.empty()) rows += ',';
    rows += "{\"origId\":" + std::to_string(id) + ",\"dataPath\":\"/sdcard/Music/" + name + "\",\"dateTaken\":1}";
  }
  return "{\"result\":0,\"total\":" + std::to_string(total) + ",\"beginId\":" + std::to_string(first) +
         ",\"endId\":" + std::to_string(first + count - 1) + ",\"data\":[" + rows + "]}";
}

// Feeds the pages a phone gives from the id asked for on, until the merge is done.
struct Merged {
  MediaListMerge::Step step = MediaListMerge::Step::kMore;
  int pages = 0;
  std::string list;
  bool cut_short = false;
};
template <typename Phone>
Merged Merge(MediaListBounds bounds, Phone phone) {
  MediaListMerge merge(bounds);
  Merged run;
  while (run.step == MediaListMerge::Step::kMore && run.pages < 10000) {
    run.step = merge.AddPage(phone(merge.NextBegin()));
    ++run.pages;
  }
  if (run.step == MediaListMerge::Step::kDone) run.list = merge.Result();
  run.cut_short = merge.CutShort();
  return run;
}

int RowsOf(const std::string& list) {
  MediaLists lists;
  return CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, list, nullptr, nullptr);
}

TEST(MediaListMergeTest, ListsWithoutEndAreCutAtTheirBoundsAndSaySo) {
  const auto endless = [](long rows) {
    return [rows](long begin) { return Page(begin < 0 ? 1 : begin, rows, 2000000000); };
  };
  const struct {
    const char* name;
    MediaListBounds bounds;
    long rows_a_page;
    int rows;
    int pages;
  } cases[] = {
      {"rows", {120, 1 << 20, 400}, 50, 120, 3},
      {"bytes", {100000, 2000, 400}, 50, 0, 1},  // as many rows as fit
      {"pages", {100000, 1 << 20, 5}, 1, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Merged run = Merge(c.bounds, endless(c.rows_a_page));
    ASSERT_EQ(run.step, MediaListMerge::Step::kDone);
    EXPECT_TRUE(run.cut_short);
    EXPECT_EQ(run.pages, c.pages);
    EXPECT_LE(run.list.size(), c.bounds.bytes_max + 100);
    EXPECT_NE(run.list.find("\"partial\":1"), std::string::npos);
    if (c.rows > 0) {
      EXPECT_EQ(RowsOf(run.list), c.rows);
    } else {
      EXPECT_GT(RowsOf(run.list), 10);
      EXPECT_LT(RowsOf(run.list), c.rows_a_page);
    }
  }
}

TEST(MediaListMergeTest, WholeListsAreGatheredOrPassedAsTheyCame) {
  // Two pages up to the total.
  Merged run = Merge({}, [](long begin) { return begin < 0 ? Page(1, 500, 600) : Page(begin, 100, 600); });
  EXPECT_EQ(run.pages, 2);
  EXPECT_FALSE(run.cut_short);
  EXPECT_EQ(RowsOf(run.list), 600);
  // A page that goes back to rows already given ends the list with what came, short of its total.
  run = Merge({}, [](long) { return Page(1, 500, 900); });
  EXPECT_EQ(run.pages, 2);
  EXPECT_EQ(RowsOf(run.list), 500);
  EXPECT_TRUE(run.cut_short);
  EXPECT_NE(run.list.find("\"partial\":1"), std::string::npos);
  // Numbers as text, blanks, escapes and members of any shape: the rows pass as they came.
  const std::string loose = "{ \"result\" : \"0\", \"total\":\"3\", \"beginId\":\"1\", \"endId\":\"2\", \"data\": [ "
                            "{\"origId\":1, \"dateTaken\":3, \"dataPath\":\"/sdcard/a \\\"b\\\" \\u00e9.mp3\"} ,"
                            "{\"origId\":2,\"dateTaken\":2,\"dataPath\":\"/sdcard/b.mp3\",\"extra\":{\"x\":[1,[2]]}} ] }";
  run = Merge({}, [&](long begin) { return begin < 0 ? loose : Page(begin, 1, 3); });
  EXPECT_EQ(run.pages, 2);
  MediaLists lists;
  ASSERT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, run.list, nullptr, nullptr), 3);
  EXPECT_EQ(lists.Items[2].front().DataPath, L"/sdcard/a \"b\" \u00e9.mp3");
  // One page that is the whole list is the agent's own text.
  const std::string whole = Page(7, 2, 2);
  EXPECT_EQ(Merge({}, [&](long) { return whole; }).list, whole);
}

TEST(MediaListMergeTest, AStrayByteNameCostsOnlyItsOwnLookAndBrokenPagesFailTheList) {
  const std::string mixed = "{\"result\":0,\"total\":2,\"beginId\":1,\"endId\":2,\"data\":[{\"origId\":1,\"dataPath\":\"/sdcard/\xff\xfe.mp3\"},"
                            "{\"origId\":2,\"dataPath\":\"/sdcard/good.mp3\"}]}";
  const Merged run = Merge({}, [&](long) { return mixed; });
  ASSERT_EQ(run.step, MediaListMerge::Step::kDone);
  MediaLists lists;
  ASSERT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &lists, 2, run.list, nullptr, nullptr), 2);
  std::vector<std::wstring> paths;
  for (const MediaItemInfo& item : lists.Items[2]) paths.push_back(item.DataPath);
  EXPECT_EQ(paths, (std::vector<std::wstring>{L"/sdcard/\uFFFD\uFFFD.mp3", L"/sdcard/good.mp3"}));

  for (const std::string& page : {std::string("{\"result\":-1}"), std::string("{\"data\":["), std::string("[1]")}) {
    EXPECT_EQ(Merge({}, [&](long) { return page; }).step, MediaListMerge::Step::kFailed) << page;
  }
}

}  // namespace
