// The media manager inside the app manager page: list requests per connection, the count labels
// the answers set, answers of an earlier connection, and the thumbnail chain with failed, lost
// and late answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/json/json_utility.h"
#include "media/manager/media_entries.h"
#include "media/manager/media_requests.h"
#include "media/manager/media_store.h"
#include "media/tile/tile_grid.h"
#include "media/tile/tile_grid_page.h"
#include "media/tests/support/media_fixture.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/shell_defs.h"
#include "ui/testing/test_driver.h"

namespace {

// The ids a thumbnail request asks for, from its getthumblst command.
std::vector<long long> RequestedIds(const SentRequest& request) {
  std::vector<long long> ids;
  const std::size_t open = request.json.find("\"id\":[");
  const std::size_t close = request.json.find(']', open);
  std::string list = request.json.substr(open + 6, close - open - 6);
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = list.find(',', at);
    ids.push_back(std::stoll(list.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return ids;
}

TEST(MediaRequestsTest, ThumbCommandListsTheBatchInOrderWithPathsAsJsonStrings) {
  std::vector<MediaItemInfo> entries(2);
  entries[0].OrigId = 17;
  entries[0].Orientation = 90;
  entries[0].DataPath = L"/sdcard/DCIM/a\"b\\c.jpg";
  entries[1].OrigId = -5;
  entries[1].DataPath = L"/sdcard/图片/x.jpg";
  EXPECT_EQ(BuildThumbCommand(kMediaPictures, entries),
            "{\"cmd\":\"getthumblst\",\"type\":\"pic\", \"id\":[17,-5], \"orentation\":[90,0], \"path\":["
            "\"/sdcard/DCIM/a\\\"b\\\\c.jpg\",\"/sdcard/图片/x.jpg\"]}");
  EXPECT_NE(BuildThumbCommand(kMediaVideo, entries).find("\"type\":\"video\""), std::string::npos);
}

TEST(MediaRequestsTest, AnswersWrittenByTheServicesReadBack) {
  const std::string list = ListAnswer(kMediaMusic, "7", kResultOk, "{\"total\":0}");
  const MediaListReply reply = ParseListReply(reinterpret_cast<const unsigned char*>(list.data()),
                                              static_cast<plat::DWORD>(list.size()));
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.type, kMediaMusic);
  EXPECT_EQ(reply.stamp, "7");
  EXPECT_EQ(reply.json, "{\"total\":0}");

  const std::string failed = ListAnswer(kMediaVideo, "7", kResultFailed, "");
  EXPECT_EQ(ParseListReply(reinterpret_cast<const unsigned char*>(failed.data()),
                           static_cast<plat::DWORD>(failed.size())).result, -1);

  const std::string thumbs = ThumbAnswer(kMediaVideo, "7:3", kResultOk, {{5, "/t/5.jpg"}, {17, "/t/17.jpg"}});
  const MediaThumbReply thumb = ParseThumbReply(reinterpret_cast<const unsigned char*>(thumbs.data()),
                                                static_cast<plat::DWORD>(thumbs.size()));
  EXPECT_EQ(thumb.result, 0);
  EXPECT_EQ(thumb.type, kMediaVideo);
  EXPECT_EQ(thumb.stamp, "7:3");
  EXPECT_EQ(thumb.thumbs, (std::map<int, std::wstring>{{5, L"/t/5.jpg"}, {17, L"/t/17.jpg"}}));
}

TEST(MediaStoreTest, NewestFirstWithMissingThumbnailsPendingInOrder) {
  MediaStore store;
  std::list<MediaItemInfo> items;
  for (int id = 1; id <= 9; ++id) {
    MediaItemInfo item;
    item.OrigId = id;
    item.DateTaken = id;
    item.DataPath = L"/p/" + std::to_wstring(id);
    item.ThumbPath = L"/t/" + std::to_wstring(id) + L".jpg";
    item.HasThumbnail = id == 3;
    items.push_back(item);
  }
  store.Replace(items, 9);
  EXPECT_EQ(store.Entries().front().OrigId, 9);
  std::vector<std::size_t> batches;
  while (store.HasPending()) batches.push_back(store.TakePending(4).size());
  EXPECT_EQ(batches, (std::vector<std::size_t>{4, 4}));
  // Paths match exactly, letter case included.
  EXPECT_FALSE(store.Remove(L"/P/2"));
  EXPECT_TRUE(store.Remove(L"/p/2"));
  EXPECT_EQ(store.Size(), 8u);
  EXPECT_TRUE(store.SetThumbnail(4, L"/t/4.jpg"));
  MediaItemInfo four;
  ASSERT_TRUE(store.Find(4, &four));
  EXPECT_TRUE(four.HasThumbnail);
}

// Thumbnail replies name an entry by its id's low 32 bits: every entry with those bits takes
// the file, in a store of thousands, and after a delete the entries behind it still do.
TEST(MediaStoreTest, ThumbnailsFindEveryEntryOfTheirLow32Bits) {
  MediaStore store;
  std::list<MediaItemInfo> items;
  const plat::INT64 high = plat::INT64{1} << 32;
  for (const plat::INT64 id : std::initializer_list<plat::INT64>{7, high + 7, -1, high - 1, 3}) {
    MediaItemInfo item;
    item.OrigId = id;
    item.DataPath = L"/p/" + std::to_wstring(id);
    items.push_back(item);
  }
  for (int id = 100; id < 5100; ++id) {
    MediaItemInfo item;
    item.OrigId = id;
    items.push_back(item);
  }
  store.Replace(items, static_cast<int>(items.size()));
  EXPECT_EQ(store.Remove(std::list<std::wstring>{L"/p/3", L"/p/-1"}), 2u);
  EXPECT_TRUE(store.SetThumbnail(7, L"/t/7.jpg"));
  EXPECT_TRUE(store.SetThumbnail(-1, L"/t/-1.jpg"));
  EXPECT_TRUE(store.SetThumbnail(5099, L"/t/5099.jpg"));
  EXPECT_FALSE(store.SetThumbnail(3, L"/t/3.jpg"));
  EXPECT_FALSE(store.SetThumbnail(8, L"/t/8.jpg"));
  std::map<plat::INT64, std::wstring> thumbs;
  for (const MediaItemInfo& entry : store.Entries()) {
    if (entry.HasThumbnail) thumbs[entry.OrigId] = entry.ThumbPath;
  }
  EXPECT_EQ(thumbs, (std::map<plat::INT64, std::wstring>{
                        {7, L"/t/7.jpg"}, {high - 1, L"/t/-1.jpg"}, {high + 7, L"/t/7.jpg"}, {5099, L"/t/5099.jpg"}}));
  // A look-up takes the whole id: the low 32 bits alone find nothing.
  MediaItemInfo found;
  ASSERT_TRUE(store.Find(high + 7, &found));
  EXPECT_EQ(found.DataPath, L"/p/" + std::to_wstring(high + 7));
  ASSERT_TRUE(store.Find(7, &found));
  EXPECT_EQ(found.DataPath, L"/p/7");
  ASSERT_TRUE(store.Find(high - 1, &found));
  EXPECT_TRUE(found.HasThumbnail);
  ASSERT_TRUE(store.Find(5099, &found));
  EXPECT_EQ(found.ThumbPath, L"/t/5099.jpg");
  EXPECT_FALSE(store.Find(3, nullptr));
  EXPECT_FALSE(store.Find(-1, nullptr));
  EXPECT_FALSE(store.Find(high + 100, nullptr));
  EXPECT_FALSE(store.Find(5100, nullptr));
}

// A delete of thousands of checked files at once: the others keep their order and the
// thumbnails that arrive find them in their new places.
TEST(MediaStoreTest, AThousandsStrongDeleteKeepsTheRestInOrder) {
  MediaStore store;
  std::list<MediaItemInfo> items;
  std::list<std::wstring> every_third;
  for (int id = 6000; id > 0; --id) {
    MediaItemInfo item;
    item.OrigId = id;
    item.DateTaken = id;
    item.DataPath = L"/p/" + std::to_wstring(id);
    if (id % 3 == 0) every_third.push_back(item.DataPath);
    items.push_back(item);
  }
  store.Replace(items, 6000);
  ASSERT_TRUE(store.SetThumbnail(5999, L"/t/5999.jpg"));
  EXPECT_EQ(store.Remove(every_third), 2000u);
  EXPECT_TRUE(store.SetThumbnail(2, L"/t/2.jpg"));
  EXPECT_FALSE(store.SetThumbnail(3, L"/t/3.jpg"));
  const std::vector<MediaItemInfo> left = store.Entries();
  ASSERT_EQ(left.size(), 4000u);
  for (std::size_t i = 0; i < left.size(); ++i) {
    const plat::INT64 id = 6000 - static_cast<plat::INT64>(i / 2) * 3 - 1 - static_cast<plat::INT64>(i % 2);
    ASSERT_EQ(left[i].OrigId, id) << i;
    EXPECT_EQ(left[i].HasThumbnail, id == 5999 || id == 2) << id;
  }
}

// A store of an indexed list reads an entry only when it is asked for, and keeps each entry in
// its place through deletes: entries of one id (two volumes of one phone) and of one path.
TEST(MediaStoreTest, AnIndexedListIsReadWhereItIsAskedFor) {
  const std::wstring folder = L"/nowhere/thumb/";
  std::vector<FakeMedia> media = {{7, "/a/7.jpg", 70}, {5, "/a/5.jpg", 50}, {7, "/b/7.jpg", 60},
                                  {3, "/a/3.jpg", 90}, {5, "/a/5.jpg", 40}, {9, "/a/9.jpg", 80}};
  const auto text = std::make_shared<const std::string>(MediaListJson(media));
  MediaListIndex index;
  ASSERT_EQ(CJsonUtility::IndexPDAProxyMediaLst(nullptr, &index, kMediaCameraPhotos, *text, nullptr, nullptr), 6);
  MediaStore store;
  store.Replace(MediaEntries(text, std::move(index.slots), kMediaCameraPhotos, folder), index.elements);
  EXPECT_EQ(store.ReplyCount(), 6);
  const auto paths = [&store] {
    std::vector<std::wstring> shown;
    for (const MediaItemInfo& entry : store.Entries()) shown.push_back(entry.DataPath);
    return shown;
  };
  EXPECT_EQ(paths(), (std::vector<std::wstring>{L"/a/3.jpg", L"/a/9.jpg", L"/a/7.jpg", L"/b/7.jpg", L"/a/5.jpg", L"/a/5.jpg"}));
  MediaItemInfo entry;
  ASSERT_TRUE(store.Find(9, &entry));
  EXPECT_EQ(entry.ThumbPath, folder + L"9.jpg");
  EXPECT_FALSE(entry.HasThumbnail);
  // Of two entries with one id, the last listed.
  ASSERT_TRUE(store.Find(7, &entry));
  EXPECT_EQ(entry.DataPath, L"/b/7.jpg");

  // A thumbnail answer reaches every entry of its id; a file elsewhere is kept as named.
  EXPECT_TRUE(store.SetThumbnail(7, folder + L"7.jpg"));
  EXPECT_TRUE(store.SetThumbnail(3, folder + L"other/3.jpg"));
  EXPECT_FALSE(store.SetThumbnail(4, folder + L"4.jpg"));
  MediaEntries copy = store.Snapshot();
  EXPECT_EQ(copy.ThumbPathAt(0), folder + L"other/3.jpg");
  EXPECT_TRUE(copy.HasThumbnailAt(2) && copy.HasThumbnailAt(3) && copy.HasThumbnailAt(0));
  EXPECT_FALSE(copy.HasThumbnailAt(1));
  EXPECT_TRUE(copy.At(3).HasThumbnail);

  // The pending entries are the rest, in order; none is asked for twice.
  std::vector<plat::INT64> asked;
  for (const MediaItemInfo& pending : store.TakePending(10)) asked.push_back(pending.OrigId);
  EXPECT_EQ(asked, (std::vector<plat::INT64>{9, 5, 5}));
  EXPECT_FALSE(store.HasPending());

  // A path named twice removes its first two entries; one not listed removes nothing.
  EXPECT_EQ(store.Remove(std::list<std::wstring>{L"/a/5.jpg", L"/a/7.jpg", L"/a/5.jpg", L"/a/8.jpg"}), 3u);
  EXPECT_EQ(paths(), (std::vector<std::wstring>{L"/a/3.jpg", L"/a/9.jpg", L"/b/7.jpg"}));
  ASSERT_TRUE(store.Find(7, &entry));
  EXPECT_EQ(entry.DataPath, L"/b/7.jpg");
  EXPECT_TRUE(entry.HasThumbnail);
  // The copy taken before is a list of its own.
  EXPECT_EQ(copy.Size(), 6u);
  EXPECT_EQ(copy.CopyAt(5).DataPath, L"/a/5.jpg");
}

class MediaManagerTest : public MediaPageTest {
 protected:
  // Writes the thumbnail files an answer names into this phone's folder.
  std::map<int, std::string> ThumbFiles(const std::vector<long long>& ids) {
    std::map<int, std::string> files;
    const std::string folder = plat::WideToUtf8(media_->ThumbFolder());
    std::filesystem::create_directories(folder);
    for (long long id : ids) {
      const std::string path = folder + std::to_string(id) + ".jpg";
      std::ofstream(path) << "jpeg";
      files[static_cast<int>(id)] = path;
    }
    return files;
  }
  bool HasThumb(int type, long long id) {
    MediaItemInfo entry;
    return media_->Store(type).Find(id, &entry) && entry.HasThumbnail;
  }
};

TEST_F(MediaManagerTest, EveryTypeIsAskedForAndEachAnswerSetsItsCount) {
  const std::string stamp = Connect();
  std::vector<int> types;
  for (const SentRequest& request : Sent(kMsgMediaList)) {
    types.push_back(request.type);
    EXPECT_EQ(request.stamp, stamp);
  }
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3}));

  struct Case {
    int type;
    std::string json;
    const wchar_t* label;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {kMediaCameraPhotos, MediaListJson(Pictures(3)), L"opt_camera", L"相机照片  3"},
      {kMediaVideo, MediaListJson({}), L"opt_video", L"视频  0"},
  };
  for (const Case& c : cases) {
    Post(kMsgMediaList, ListAnswer(c.type, stamp, kResultOk, c.json));
    EXPECT_TRUE(WaitFor([&] { return Text(c.label) == c.shown; })) << Text(c.label);
  }
  EXPECT_TRUE(WaitFor([&] { return Find(L"vlayout_nullvideo")->IsOwnVisible(); }));
}

// A list that could not be read (the services' failure, the phone's, an answer that does not
// read) shows as failed on its tab, never as a tab without files, and claims no count; the
// refresh asks again and a list that comes takes the failure away.
TEST_F(MediaManagerTest, ListsThatCouldNotBeReadShowTheirFailureUntilARefreshReadsThem) {
  const std::string stamp = Connect();
  const struct {
    int type;
    const char* result;
    std::string json;
    const wchar_t* label;
    const wchar_t* failed;
    const wchar_t* empty;
  } cases[] = {
      {kMediaPictures, kResultOk, "{\"result\":-3,\"total\":2}", L"opt_exceptcamera", L"vlayout_listfailed_exceptcamera",
       L"vlayout_nullecamera"},
      {kMediaMusic, kResultOk, "{\"total\":2,\"data\":[", L"opt_audio", L"vlayout_listfailed_audio", L"vlayout_nullaudio"},
      {kMediaVideo, kResultFailed, "", L"opt_video", L"vlayout_listfailed_video", L"vlayout_nullvideo"},
  };
  for (const auto& c : cases) {
    const std::wstring label = Text(c.label);
    Post(kMsgMediaList, ListAnswer(c.type, stamp, c.result, c.json));
    EXPECT_TRUE(WaitFor([&] { return Find(c.failed)->IsOwnVisible(); })) << c.type;
    EXPECT_FALSE(Find(c.empty)->IsOwnVisible());
    EXPECT_EQ(Text(c.label), label);
  }
  ASSERT_TRUE(Activate(L"opt_video"));
  ASSERT_TRUE(WaitFor([&] { return Find(L"btn_refre_video")->IsEnabled(); }));
  const std::size_t asked = Sent(kMsgMediaList).size();
  ASSERT_TRUE(Activate(L"btn_refre_video"));
  ASSERT_TRUE(WaitSent(kMsgMediaList, asked + 1));
  EXPECT_EQ(Sent(kMsgMediaList).back().type, kMediaVideo);
  Post(kMsgMediaList, ListAnswer(kMediaVideo, stamp, kResultOk, MediaListJson(Pictures(2))));
  EXPECT_TRUE(WaitFor([&] { return Text(L"opt_video") == L"视频  2"; }));
  EXPECT_FALSE(Find(L"vlayout_listfailed_video")->IsOwnVisible());
}

TEST_F(MediaManagerTest, AnswersOfAnEarlierConnectionAreDropped) {
  const std::string first = Connect();
  const std::string second = Connect();
  ASSERT_NE(first, second);
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, first, kResultOk, MediaListJson(Pictures(5))));
  Post(kMsgMediaList, ListAnswer(kMediaPictures, second, kResultOk, MediaListJson(Pictures(2))));
  ASSERT_TRUE(WaitFor([&] { return Text(L"opt_exceptcamera") == L"手机图片  2"; }));
  EXPECT_EQ(Text(L"opt_camera"), L"相机照片");
  EXPECT_EQ(media_->Store(kMediaCameraPhotos).Size(), 0u);
}

TEST_F(MediaManagerTest, AnswersOnTheirWayWhenThePhoneWasUnpluggedFillNothing) {
  const std::string stamp = Connect();
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgPagesNoDevice, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return Find(L"ctr_nonephone")->IsOwnVisible(); }));
  // A list and an app list fragment of the connection that ended arrive now.
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, stamp, kResultOk, MediaListJson(Pictures(5))));
  Post(kMsgAppListFragment, R"({"result":0,"total":1,"data":[{"package_name":"com.late","flags":0}]})");
  ui::testing::PumpMessages();
  // The page's threads end after what was handed to them, and the page's calls run.
  page_->StopUIListThread();
  EXPECT_EQ(media_->Store(kMediaCameraPhotos).Size(), 0u);
  EXPECT_EQ(Text(L"opt_camera"), L"相机照片");
  EXPECT_TRUE(page_->PhoneApps().empty());
}

// 30 photos: eight requests of at most four, six of them under way before any answer; each
// answer brings the next request, and the chain ends with the last answer.
TEST_F(MediaManagerTest, ThumbnailsAreAskedForByFourWithSeveralRequestsUnderWay) {
  const std::string stamp = Connect();
  ASSERT_TRUE(Activate(L"opt_camera"));
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, stamp, kResultOk, MediaListJson(Pictures(30))));
  ASSERT_TRUE(WaitSent(kMsgMediaThumbs, kThumbRequestsUnderWay));
  std::size_t answered = 0;
  std::vector<std::size_t> batches;
  std::set<long long> asked;
  while (answered < 8) {
    // No more than the window is under way: the next request waits for an answer.
    plat::Sleep(20);
    ASSERT_EQ(Sent(kMsgMediaThumbs).size(), std::min<std::size_t>(answered + kThumbRequestsUnderWay, 8));
    const SentRequest request = Sent(kMsgMediaThumbs)[answered];
    EXPECT_EQ(request.type, kMediaCameraPhotos);
    const std::vector<long long> ids = RequestedIds(request);
    batches.push_back(ids.size());
    asked.insert(ids.begin(), ids.end());
    EXPECT_TRUE(media_->ThumbRequestInFlight());
    Post(kMsgMediaThumbs, ThumbAnswer(kMediaCameraPhotos, request.stamp, kResultOk, ThumbFiles(ids)));
    ++answered;
    if (answered + kThumbRequestsUnderWay <= 8) {
      ASSERT_TRUE(WaitSent(kMsgMediaThumbs, answered + kThumbRequestsUnderWay));
    }
  }
  ASSERT_TRUE(WaitFor([&] { return !media_->ThumbRequestInFlight(); }));
  EXPECT_EQ(batches, (std::vector<std::size_t>{4, 4, 4, 4, 4, 4, 4, 2}));
  EXPECT_EQ(asked.size(), 30u);
  EXPECT_EQ(Sent(kMsgMediaThumbs).size(), 8u);
  EXPECT_TRUE(HasThumb(kMediaCameraPhotos, 30));
  EXPECT_TRUE(HasThumb(kMediaCameraPhotos, 1));
}

TEST_F(MediaManagerTest, AFailedThumbnailAnswerMovesOnAndForeignFilesAreNotTaken) {
  const std::string stamp = Connect();
  ASSERT_TRUE(Activate(L"opt_video"));
  Post(kMsgMediaList, ListAnswer(kMediaVideo, stamp, kResultOk, MediaListJson(Pictures(6))));
  ASSERT_TRUE(WaitSent(kMsgMediaThumbs, 2));
  Post(kMsgMediaThumbs, ThumbAnswer(kMediaVideo, Sent(kMsgMediaThumbs).front().stamp, kResultFailed, {}));
  const SentRequest second = Sent(kMsgMediaThumbs).back();
  EXPECT_EQ(RequestedIds(second).size(), 2u);
  // A path outside this phone's thumbnail folder is not taken.
  std::map<int, std::string> files = ThumbFiles({RequestedIds(second)[0]});
  files[static_cast<int>(RequestedIds(second)[1])] = env_ / "elsewhere.jpg";
  Post(kMsgMediaThumbs, ThumbAnswer(kMediaVideo, second.stamp, kResultOk, files));
  ASSERT_TRUE(WaitFor([&] { return !media_->ThumbRequestInFlight(); }));
  EXPECT_TRUE(HasThumb(kMediaVideo, RequestedIds(second)[0]));
  EXPECT_FALSE(HasThumb(kMediaVideo, RequestedIds(second)[1]));
}

TEST_F(MediaManagerTest, ThumbnailAnswersOfAnEarlierConnectionAreDropped) {
  const std::string first = Connect();
  ASSERT_TRUE(Activate(L"opt_camera"));
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, first, kResultOk, MediaListJson(Pictures(2))));
  ASSERT_TRUE(WaitSent(kMsgMediaThumbs, 1));
  const SentRequest old_request = Sent(kMsgMediaThumbs).back();
  const std::string second = Connect();
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, second, kResultOk, MediaListJson(Pictures(2))));
  ASSERT_TRUE(WaitSent(kMsgMediaThumbs, 2));
  Post(kMsgMediaThumbs, ThumbAnswer(kMediaCameraPhotos, old_request.stamp, kResultOk, ThumbFiles({1, 2})));
  const SentRequest current = Sent(kMsgMediaThumbs).back();
  Post(kMsgMediaThumbs, ThumbAnswer(kMediaCameraPhotos, current.stamp, kResultFailed, {}));
  ASSERT_TRUE(WaitFor([&] { return !media_->ThumbRequestInFlight(); }));
  EXPECT_FALSE(HasThumb(kMediaCameraPhotos, 1));
  EXPECT_EQ(Sent(kMsgMediaThumbs).size(), 2u);
}

TEST_F(MediaManagerTest, ThousandsOfPhotosListedInAnyOrderArriveWholeByMonthNewestFirst) {
  // 3,000 photos six hours apart (two years of months), listed in no order; every tenth has its
  // thumbnail on the PC already.
  constexpr int kPhotos = 3000;
  constexpr long long kFirst = 1640995200000LL;  // 2022-01-01
  std::vector<FakeMedia> photos;
  std::vector<long long> cached;
  for (int i = 0; i < kPhotos; ++i) {
    const long long id = (i * 7919LL) % kPhotos + 1;
    photos.push_back({id, "/sdcard/DCIM/照片 " + std::to_string(id) + ".jpg", kFirst + id * 6 * 3600 * 1000});
    if (id % 10 == 0) cached.push_back(id);
  }
  const std::string stamp = Connect();
  ThumbFiles(cached);
  ASSERT_TRUE(Activate(L"opt_camera"));
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, stamp, kResultOk, MediaListJson(photos)));
  ASSERT_TRUE(WaitFor([&] { return Text(L"opt_camera") == L"相机照片  3000"; })) << Text(L"opt_camera");

  // Every photo once, newest (the highest id) first, each month in one run of the grid.
  auto* page = dynamic_cast<CTileGridPage*>(media_->Page(kMediaCameraPhotos));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([&] { return page->Shown().size() == kPhotos; }));
  std::vector<std::wstring> months;
  for (int i = 0; i < kPhotos; ++i) {
    const MediaItemInfo& entry = *page->Shown()[i];
    ASSERT_EQ(entry.OrigId, kPhotos - i);
    ASSERT_EQ(entry.DataPath, L"/sdcard/DCIM/照片 " + std::to_wstring(entry.OrigId) + L".jpg");
    const std::wstring month = MonthOf(entry);
    if (months.empty() || months.back() != month) months.push_back(month);
  }
  EXPECT_EQ(std::set<std::wstring>(months.begin(), months.end()).size(), months.size());
  EXPECT_GE(months.size(), 24u);

  // The newest month's box checks exactly its photos.
  std::size_t newest_month = 0;
  while (newest_month < kPhotos && MonthOf(*page->Shown()[newest_month]) == months.front()) ++newest_month;
  auto* grid = static_cast<ui::CContainerUI*>(page->Control(L"grid_camera"));
  ASSERT_GT(grid->GetCount(), 0);
  page->Grid().SetGroupChecked(grid->GetItemAt(0), true);
  EXPECT_EQ(page->Selection().size(), newest_month);
  EXPECT_TRUE(page->IsSelected(page->Shown()[newest_month - 1]->DataPath));
  EXPECT_FALSE(page->IsSelected(page->Shown()[newest_month]->DataPath));

  // Thumbnails are asked for newest first, never for one that is on the PC.
  ASSERT_TRUE(WaitSent(kMsgMediaThumbs, 1));
  EXPECT_EQ(RequestedIds(Sent(kMsgMediaThumbs).front()), (std::vector<long long>{2999, 2998, 2997, 2996}));
  for (int n = 2; n <= 5; ++n) {
    const SentRequest request = Sent(kMsgMediaThumbs).back();
    Post(kMsgMediaThumbs, ThumbAnswer(kMediaCameraPhotos, request.stamp, kResultFailed, {}));
    ASSERT_TRUE(WaitSent(kMsgMediaThumbs, n));
  }
  for (const SentRequest& request : Sent(kMsgMediaThumbs)) {
    for (long long id : RequestedIds(request)) EXPECT_NE(id % 10, 0) << id;
  }
}

class MediaManagerLostAnswerTest : public MediaManagerTest {
 protected:
  // A thumbnail answer that never comes counts as lost after this bound.
  MediaManagerLostAnswerTest() { timings_.thumb_reply_ms = 200; }
};

TEST_F(MediaManagerLostAnswerTest, ALostAnswerEndsItsWaitAndALateOneStartsNoSecondChain) {
  const std::string stamp = Connect();
  ASSERT_TRUE(Activate(L"opt_exceptcamera"));
  Post(kMsgMediaList, ListAnswer(kMediaPictures, stamp, kResultOk, MediaListJson(Pictures(6))));
  ASSERT_TRUE(WaitSent(kMsgMediaThumbs, 2));
  const SentRequest lost = Sent(kMsgMediaThumbs).front();
  const SentRequest answered = Sent(kMsgMediaThumbs).back();
  Post(kMsgMediaThumbs, ThumbAnswer(kMediaPictures, answered.stamp, kResultOk, ThumbFiles(RequestedIds(answered))));
  ASSERT_TRUE(WaitFor([&] { return HasThumb(kMediaPictures, RequestedIds(answered)[0]); }));
  // The other answer never comes: the chain waits for it only until it counts as lost.
  ASSERT_TRUE(WaitFor([&] { return !media_->ThumbRequestInFlight(); }));
  // The late answer still brings its thumbnails, but asks for nothing more.
  Post(kMsgMediaThumbs, ThumbAnswer(kMediaPictures, lost.stamp, kResultOk, ThumbFiles(RequestedIds(lost))));
  ASSERT_TRUE(WaitFor([&] { return HasThumb(kMediaPictures, RequestedIds(lost)[0]); }));
  EXPECT_EQ(Sent(kMsgMediaThumbs).size(), 2u);
}

class MediaManagerLostListTest : public MediaManagerTest {
 protected:
  // A list answer that never comes counts as lost after this bound.
  MediaManagerLostListTest() { timings_.list_reply_ms = 200; }
};

// A list whose answer never comes (the services could not send it) shows as failed on its tab
// once the wait is over; an answer that still comes fills the tab.
TEST_F(MediaManagerLostListTest, AListNeverAnsweredShowsItsFailureAndALateOneStillFills) {
  const std::string stamp = Connect();
  for (const wchar_t* failed : {L"vlayout_listfailed_camera", L"vlayout_listfailed_exceptcamera",
                                L"vlayout_listfailed_audio", L"vlayout_listfailed_video"}) {
    EXPECT_TRUE(WaitFor([&] { return Find(failed)->IsOwnVisible(); })) << plat::WideToUtf8(failed);
  }
  EXPECT_TRUE(Find(L"btn_refre_camera")->IsEnabled());
  EXPECT_FALSE(Find(L"vlayout_nullcamera")->IsOwnVisible());
  Post(kMsgMediaList, ListAnswer(kMediaCameraPhotos, stamp, kResultOk, MediaListJson(Pictures(3))));
  EXPECT_TRUE(WaitFor([&] { return Text(L"opt_camera") == L"相机照片  3"; }));
  EXPECT_TRUE(WaitFor([&] { return !Find(L"vlayout_listfailed_camera")->IsOwnVisible(); }));
}

TEST_F(MediaManagerTest, TheMessageThreadEndsWithThePage) {
  Connect();
  const plat::DWORD thread = media_->MsgThreadId();
  ASSERT_NE(thread, 0u);
  page_->StopUIListThread();
  EXPECT_FALSE(plat::PostThreadMessage(thread, plat::WM_USER, 0, 0));
}

}  // namespace
