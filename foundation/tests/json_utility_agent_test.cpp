// Tests of the parsers of the phone agent's answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/json/json_utility.h"
#include "foundation/utility/thumb_path.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"

namespace fs = std::filesystem;

namespace {

// A fresh per-user data folder for each test.
class JsonAgent : public ::testing::Test {
 protected:
  // Paths are joined by the filesystem library and then widened. A slash at the end of `sub`
  // survives, so AppData("thumb/") can have a file name added to it directly. Nothing is created
  // on disk here; a test that needs the folder makes it itself.
  std::wstring AppData(const std::string& sub) {
    return plat::Utf8ToWide((root_ / "appdata" / sub).string());
  }

  // Declared before root_ because members are initialised in the order of their declaration and
  // root_ takes its value from this one. With the two swapped, root_ would call path() on an
  // object that is not built yet.
  ScopedUserFolders folders_;
  const fs::path root_ = folders_.path();
};

// Reads the bytes unchanged, line breaks included. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison and not as an exception.
std::string ReadFile(const std::wstring& path) {
  std::ifstream file(plat::WideToUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Keeps the order of the list, so one comparison with a vector checks the count, the entries and
// the sorting together.
std::vector<plat::INT64> Ids(const std::list<MediaItemInfo>& items) {
  std::vector<plat::INT64> ids;
  for (const MediaItemInfo& item : items) ids.push_back(item.OrigId);
  return ids;
}

// "\x89PNG" + CR LF in Base64, broken with CR LF the way Poco's encoder writes long text.
constexpr char kIconBase64[] = "iVBO\\r\\nRw0K";
// The hex escape ends at P, which is no hex digit, so this is six bytes. Eight Base64 characters
// carry six bytes exactly, which is why the text above has no padding.
const std::string kIconBytes = "\x89PNG\r\n";

}  // namespace

TEST_F(JsonAgent, InstalledAppListFillsAppsAndWritesIcons) {
  // Five elements of which two become apps: the store entry, the plain string and the assistant
  // are left out. The total of 12 differs from both counts on purpose, to show that it is taken
  // from the member and not counted. The icon is spliced in from a normal literal whose doubled
  // backslashes leave the JSON escapes \r\n for the parser to turn into real line breaks.
  const std::string json = std::string(R"({"result":0,"total":12,"data":[
      {"package_name":"com.game","flags":8388609,"version_code":31,"size":6000000000,
       "last_update_time":1700000000000,"software_name":"\u6e38\u620f","version_name":"3.1",
       "src_dir":"/data/app/com.game.apk","icon":")") + kIconBase64 + R"(",
       "sigs":["s1","s2","s3"]},
      {"package_name":"COM.WENDAL.APPCENTER","software_name":"store"},
      "not an app",
      {"package_name":"com.daskapp.assistant"},
      {"package_name":"com.user","flags":0}]})";
  // No reply in these tests carries -7, so an output that still holds it was not written.
  int result = -7, total = -7;
  MobilePhoneInfo owner;
  CJsonUtility::ParseInstalledAppList(json, &result, &total, &owner);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(total, 12);
  EXPECT_EQ(owner.Total, 12);
  // Has to stop the test when it fails, since front() and back() below are undefined on an empty
  // list.
  ASSERT_EQ(owner.Apps.size(), 2u);
  const AppInfo& game = owner.Apps.front();
  EXPECT_EQ(game.PackageName, L"com.game");
  EXPECT_NE(game.Key, 0);
  EXPECT_EQ(game.Flags, 8388609);
  // Worked out from the flags: 8388609 is 8388608 + 1, so its lowest bit is set and the answer is
  // 1. The last app has flags 0 and gets 0.
  EXPECT_EQ(game.IsSystem, 1);
  EXPECT_EQ(game.VersionCode, 31);
  // Above 4294967295, so a size that passed through 32 bits anywhere on the way would fail here.
  EXPECT_EQ(game.Size, 6000000000);
  EXPECT_EQ(game.LastUpdateTime, 1700000000000);
  EXPECT_EQ(game.Name, L"\u6E38\u620F");
  EXPECT_EQ(game.VersionName, L"3.1");
  EXPECT_EQ(game.Location, L"/data/app/com.game.apk");
  EXPECT_EQ(game.Signatures, L"s1,s2,s3");
  // The reply's icon text is split over two fields: Icon becomes the path of the written file,
  // named after the package, and IconData keeps the Base64 text with its line break.
  EXPECT_EQ(game.Icon, AppData("pic/com.game.png"));
  EXPECT_EQ(game.IconData, L"iVBO\r\nRw0K");
  // The decoder has to pass over the CR LF in the middle of the Base64 text to arrive at these six
  // bytes.
  EXPECT_EQ(ReadFile(game.Icon), kIconBytes);
  EXPECT_EQ(owner.Apps.back().PackageName, L"com.user");
  EXPECT_EQ(owner.Apps.back().IsSystem, 0);
}

TEST_F(JsonAgent, InstalledAppListIconEdgeCases) {
  // An icon that cannot be written does not cost the app its place: all three entries are stored.
  // They differ in what is wrong, which is the name, the Base64 text and the missing name.
  const std::string json = R"({"result":0,"total":3,"data":[
      {"package_name":"../evil","icon":"iVBORw0K"},
      {"package_name":"com.bad.icon","icon":"!!!"},
      {"icon":"iVBORw0K"}]})";
  MobilePhoneInfo owner;
  // The result and the total may be null when the caller wants just the apps.
  CJsonUtility::ParseInstalledAppList(json, nullptr, nullptr, &owner);
  ASSERT_EQ(owner.Apps.size(), 3u);
  auto app = owner.Apps.begin();
  // A name that would leave the icon folder gets no icon file.
  EXPECT_TRUE(app->Icon.empty());
  EXPECT_EQ(app->IconData, L"iVBORw0K");
  // Joined to the "pic" folder, "../evil" plus ".png" would land exactly here, one level up.
  EXPECT_FALSE(fs::exists(root_ / "appdata" / "evil.png"));
  ++app;
  // An icon that does not decode keeps its path; the page shows no icon.
  EXPECT_EQ(app->Icon, AppData("pic/com.bad.icon.png"));
  // So a path in Icon is no proof that there is a file behind it.
  EXPECT_FALSE(fs::exists(root_ / "appdata" / "pic" / "com.bad.icon.png"));
  ++app;
  // Without a package name there is nothing to name the file after, although this icon text would
  // decode.
  EXPECT_TRUE(app->Icon.empty());
}

TEST_F(JsonAgent, InstalledAppListWithoutResultOrOwner) {
  // Result and total must both be present before anything is stored: the first case lacks one, the
  // third the other, and both keep -7, -7 and no app. A negative result does not stop the reading,
  // so -2 comes with its one app. The size "x" ends the list at its own entry: that app is dropped
  // and "b" is not reached, while result and total are already set.
  const struct {
    const char* json;
    int result;
    int total;
    std::size_t apps;
  } cases[] = {
      {R"({"total":3,"data":[{"package_name":"a"}]})", -7, -7, 0},
      {R"({"result":-2,"total":0,"data":[{"package_name":"a"}]})", -2, 0, 1},
      {R"({"result":0,"data":[{"package_name":"a"}]})", -7, -7, 0},
      {R"({"result":0,"total":1,"data":[{"package_name":"a","size":"x"},{"package_name":"b"}]})", 0,
       1, 0},
      {"not json", -7, -7, 0},
  };
  for (const auto& c : cases) {
    int result = -7, total = -7;
    MobilePhoneInfo owner;
    CJsonUtility::ParseInstalledAppList(c.json, &result, &total, &owner);
    EXPECT_EQ(result, c.result) << c.json;
    EXPECT_EQ(total, c.total) << c.json;
    EXPECT_EQ(owner.Apps.size(), c.apps) << c.json;
  }
  int result = -7, total = -7;
  // With no owner there is nowhere to put apps, but the result and the total are still reported.
  CJsonUtility::ParseInstalledAppList(R"({"result":1,"total":2})", &result, &total, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(total, 2);
}

TEST_F(JsonAgent, PictureListReplacesTheListSortedNewestFirstWithoutLookingForThumbnails) {
  MediaLists owner;
  // Five old entries that must be gone afterwards; pictures replace the list, while music below
  // adds to it.
  owner.Items[kMediaPictures].resize(5);
  // The call also creates the folder on disk, which the stream two lines down depends on, as a
  // stream does not create folders.
  owner.ThumbFolder = ThumbFolderOfDevice(L"SER1");
  fs::path thumb = plat::WideToUtf8(ThumbFilePath(owner.ThumbFolder, 8));
  // Puts a real thumbnail on disk for id 8, so that HasThumbnail being false further down shows
  // that the parser did not look for it.
  std::ofstream(thumb) << "jpeg";
  // The dates 1000, 3000 and 2000 come unsorted and must end up as 3000, 2000, 1000, that is ids
  // 8, 4294967305, 4. The key "orentation" is spelled as the parser expects it; with the usual
  // spelling the angle of 90 would not be found.
  const std::string json = R"({"result":0,"total":3,"beginId":4,"endId":9,"data":[
      {"origId":4,"size":100,"orentation":90,"dataPath":"/sdcard/DCIM/a.jpg","dateTaken":1000,
       "mimeType":"image/jpeg","title":"a","displayName":"a.jpg","width":640,"height":480,
       "modi":5},
      7,
      {"origId":8,"dateTaken":3000},
      {"origId":4294967305,"dateTaken":2000,"modi":0}]})";
  int begin = 0, end = 0, result = -7;
  // Mind the order of the arguments: the end id goes first and the begin id comes after the JSON
  // text. Both are pointers to int, so the compiler accepts them swapped.
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(&end, &owner, kMediaPictures, json, &begin, &result),
            3);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(begin, 4);
  EXPECT_EQ(end, 9);
  // Counts the elements of "data" as they came, the bare 7 included, whereas the return value of 3
  // is the length of the stored list.
  EXPECT_EQ(owner.ReplyCount[kMediaPictures], 4);
  EXPECT_EQ(Ids(owner.Items[kMediaPictures]), (std::vector<plat::INT64>{8, 4294967305, 4}));
  const MediaItemInfo& newest = owner.Items[kMediaPictures].front();
  EXPECT_EQ(newest.Modified, 3000);  // no "modi": the date taken
  // Whether the file is there is for the page to find out, for the entries it draws.
  EXPECT_FALSE(newest.HasThumbnail);
  EXPECT_EQ(newest.ThumbPath, plat::Utf8ToWide(thumb.string()));
  const MediaItemInfo& middle = *std::next(owner.Items[kMediaPictures].begin());
  EXPECT_EQ(middle.Modified, 2000);  // "modi" 0: the date taken
  // 4294967305 - 4294967296 = 9. An item whose id is 9 would therefore use the same file.
  EXPECT_EQ(middle.ThumbPath, owner.ThumbFolder + L"9.jpg");  // low 32 bits of the id
  EXPECT_FALSE(middle.HasThumbnail);
  const MediaItemInfo& oldest = owner.Items[kMediaPictures].back();
  EXPECT_EQ(oldest.Size, 100);
  // Starts out equal to the size, just as PendingRotation below starts out equal to the
  // orientation; the reply has no members of their own for them.
  EXPECT_EQ(oldest.PreviewSize, 100);
  EXPECT_EQ(oldest.Orientation, 90);
  EXPECT_EQ(oldest.PendingRotation, 90);
  EXPECT_EQ(oldest.DataPath, L"/sdcard/DCIM/a.jpg");
  EXPECT_EQ(oldest.MimeType, L"image/jpeg");
  EXPECT_EQ(oldest.DisplayName, L"a.jpg");
  EXPECT_EQ(oldest.Width, 640);
  EXPECT_EQ(oldest.Height, 480);
  // A "modi" other than 0 wins over the date taken, here 5 over 1000.
  EXPECT_EQ(oldest.Modified, 5);
}

TEST_F(JsonAgent, MusicListAppendsAndDefaultThumbFolderIsCreated) {
  MediaLists owner;
  // One old entry that must stay. The return value is the length of the whole list, 1 old + 1 new
  // = 2, and the new song stands in front of the old entry.
  owner.Items[kMediaMusic].resize(1);
  const std::string json = R"({"result":0,"total":1,"beginId":1,"endId":1,"data":[
      {"origId":11,"size":3000000,"dataPath":"/sdcard/Music/s.mp3","dateTaken":50,
       "duration":180000,"mimeType":"audio/mpeg","title":"Song","displayName":"s.mp3",
       "artist":"Singer","album":"Album"}]})";
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &owner, kMediaMusic, json, nullptr, nullptr),
            2);
  const MediaItemInfo& song = owner.Items[kMediaMusic].front();
  EXPECT_EQ(song.OrigId, 11);
  EXPECT_EQ(song.Duration, 180000);
  EXPECT_EQ(song.Artist, L"Singer");
  EXPECT_EQ(song.Album, L"Album");
  EXPECT_EQ(song.Title, L"Song");
  // Music gets no thumbnail path, unlike the video below.
  EXPECT_TRUE(song.ThumbPath.empty());

  // Two defaults at once: a reply without "result" is accepted, and an owner without a ThumbFolder
  // gets its paths in the general "thumb" folder.
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &owner, kMediaVideo,
                                                R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":3}]})",
                                                nullptr, nullptr),
            1);
  EXPECT_EQ(owner.Items[kMediaVideo].front().ThumbPath, AppData("thumb/3.jpg"));
  // The parser made this folder itself; no line of the test does.
  EXPECT_TRUE(fs::is_directory(root_ / "appdata" / "thumb"));
}

TEST_F(JsonAgent, MediaListResults) {
  // The cases show the order of the checks. A negative result is returned at once, before the
  // begin id is stored. Then a total of 0 or none answers 0, again without a begin id. After that
  // a missing "beginId" gives -999 with begin untouched, while a "data" of the wrong type gives
  // -999 with begin already 4. Valid JSON that is no object answers -1, and text that is no JSON
  // answers -999.
  const struct {
    const char* json;
    int returned;
    int result;
    int begin;
  } cases[] = {
      {R"({"result":0,"total":0,"beginId":4,"endId":9,"data":[{"origId":1}]})", 0, 0, -7},
      {R"({"result":0,"beginId":4,"data":[{"origId":1}]})", 0, 0, -7},
      {R"({"result":-2,"total":1,"beginId":4,"data":[{"origId":1}]})", -2, -2, -7},
      {R"({"total":1,"beginId":4,"endId":9,"data":"x"})", -999, -7, 4},
      {R"({"total":1,"endId":9,"data":[]})", -999, -7, -7},
      {"[1]", -1, -7, -7},
      {"{", -999, -7, -7},
      {"", -999, -7, -7},
  };
  for (const auto& c : cases) {
    MediaLists owner;
    owner.Items[kMediaCameraPhotos].resize(2);
    int begin = -7, end = -7, result = -7;
    EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(&end, &owner, kMediaCameraPhotos, c.json, &begin,
                                                  &result),
              c.returned)
        << c.json;
    EXPECT_EQ(result, c.result) << c.json;
    EXPECT_EQ(begin, c.begin) << c.json;
    if (c.returned != -999) {
      EXPECT_EQ(owner.Items[kMediaCameraPhotos].size(), 2u) << c.json;
    }
  }
  MediaLists owner;
  // Type 7 names no list, so the answer is 0 even though the reply holds an entry.
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &owner, 7,
                                                R"({"total":1,"beginId":1,"endId":1,"data":[{}]})",
                                                nullptr, nullptr),
            0);
}

TEST_F(JsonAgent, MediaListValuesAreReadAsJsonWritesThem) {
  MediaLists owner;
  // Ends in a slash because the parser puts the file name straight after it.
  owner.ThumbFolder = AppData("thumb/");
  // "data" before "total", escapes, numbers written as text, fractions and booleans, nulls as
  // absent members, members the list does not know of any shape.
  const std::string json = R"({"data":[
      {"origId":"12","dataPath":"\/sdcard\/\u56fe\u7247\/a\"b\\c.jpg","title":"\ud83d\ude00 \ud800x",
       "size":1.5e3,"orentation":true,"width":null,"extra":{"a":[1,{"b":null}],"c":-0.5E-2},
       "dateTaken":20}, "text", [1], null,
      {"origId":13,"dateTaken":10,"displayName":"tab\there","modi":7}],
    "endId":2,"beginId":1,"total":2,"other":[true,false]})";
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &owner, kMediaPictures, json, nullptr, nullptr), 2);
  // Five elements, three of them no objects, so two entries are stored and five are counted.
  EXPECT_EQ(owner.ReplyCount[kMediaPictures], 5);
  ASSERT_EQ(Ids(owner.Items[kMediaPictures]), (std::vector<plat::INT64>{12, 13}));
  const MediaItemInfo& first = owner.Items[kMediaPictures].front();
  EXPECT_EQ(first.DataPath, L"/sdcard/图片/a\"b\\c.jpg");
  EXPECT_EQ(first.Title, std::wstring(L"\U0001F600 \uFFFDx"));
  EXPECT_EQ(first.Size, 1500);
  EXPECT_EQ(first.Orientation, 1);
  EXPECT_EQ(first.Width, 0);
  EXPECT_EQ(first.ThumbPath, owner.ThumbFolder + L"12.jpg");
  EXPECT_EQ(owner.Items[kMediaPictures].back().DisplayName, L"tab\there");
  EXPECT_EQ(owner.Items[kMediaPictures].back().Modified, 7);
}

TEST_F(JsonAgent, AMediaListThatIsNotJsonOrHoldsAWrongValueChangesNothing) {
  // Nesting this deep sits in a member that the list does not know. It has to be refused without
  // the parser running out of stack, so skipped values need a depth limit too.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Every text has one thing wrong. The first group breaks the grammar: a raw line break in a
  // string, a trailing comma, text after the end, a missing bracket, a leading zero and bad
  // escapes. The second is sound JSON with a value that does not fit, such as 4294967296, which is
  // one more than 32 bits can hold, or 1e400, which is beyond a double. A repeated "data" fails
  // because its second value is no array.
  const std::string cases[] = {
      R"({"total":1,"beginId":1,"endId":1,"data":[{"dataPath":"a
b"}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":1},]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":1}]} // done)",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":1}]}x)",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":1})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":01}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"title":"\x"}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"title":"\u12"}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":{}}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":"12a"}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"orentation":4294967296}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"size":1e400}]})",
      R"({"total":1,"beginId":1,"endId":1,"data":null})",
      R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":1}],"data":{}})",
      R"({"total":1,"beginId":1,"endId":1,"data":[],"x":)" + deep + "}",
  };
  for (const std::string& json : cases) {
    MediaLists owner;
    // The two old entries must survive, so the parser may not change the list until the whole
    // reply has proved good.
    owner.Items[kMediaCameraPhotos].resize(2);
    // The message is cut to 80 characters because the last case is over 200000 characters long.
    EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &owner, kMediaCameraPhotos, json, nullptr, nullptr), -999)
        << json.substr(0, 80);
    EXPECT_EQ(owner.Items[kMediaCameraPhotos].size(), 2u) << json.substr(0, 80);
  }
  // A list that is not asked for is not read: an empty total answers 0 whatever "data" holds.
  MediaLists owner;
  EXPECT_EQ(CJsonUtility::ParsePDAProxyMediaLst(nullptr, &owner, kMediaCameraPhotos,
                                                R"({"total":0,"data":[{"origId":{}}]})", nullptr, nullptr),
            0);
}

TEST_F(JsonAgent, ThumbFoldersStayInsideTheThumbFolder) {
  // A serial becomes exactly one folder name: slashes turn into "_", so "../x" becomes ".._x", and
  // ".." and the empty serial get a "_" in front. The result ends in a slash, ready for a file
  // name.
  EXPECT_EQ(ThumbFolderOfDevice(L"SER1"), AppData("thumb/SER1/"));
  EXPECT_EQ(ThumbFolderOfDevice(L"../x"), AppData("thumb/.._x/"));
  EXPECT_EQ(ThumbFolderOfDevice(L".."), AppData("thumb/_../"));
  EXPECT_EQ(ThumbFolderOfDevice(L""), AppData("thumb/_/"));
  EXPECT_TRUE(fs::is_directory(root_ / "appdata" / "thumb" / "SER1"));
  // The low 32 bits are written as a signed number; unsigned, this would be 4294967295.jpg.
  EXPECT_EQ(ThumbFilePath(L"/t/", -1), L"/t/-1.jpg");
}

TEST_F(JsonAgent, PackageNameList) {
  int result = -7, total = -7;
  std::vector<std::wstring> names;
  // The bare 2 is passed over and the names around it are kept.
  CJsonUtility::ParsePackageNameList(
      R"({"result":0,"total":3,"data":[{"package_name":"com.a"},2,{"package_name":"com.b"}]})",
      &result, &total, &names);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"com.a", L"com.b"}));

  // Set back by hand, because a missing member leaves its output alone and an old value would look
  // like a new one.
  result = total = -7;
  names.clear();
  // An object without a name ends the list, so "d" is not reached but "c" stays. Unlike the
  // installed app list, this one is read and its result stored even when "total" is missing.
  CJsonUtility::ParsePackageNameList(R"({"result":1,"data":[{"package_name":"c"},{"x":1},{"package_name":"d"}]})",
                                     &result, &total, &names);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(total, -7);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"c"}));

  result = -7;
  CJsonUtility::ParsePackageNameList(R"({"total":3,"data":[]})", &result, &total, &names);
  EXPECT_EQ(result, -7);
}

TEST_F(JsonAgent, VersionResult) {
  // Acceptance depends on "result" alone: it must be there and be 0. A code or name that is
  // missing from an accepted reply keeps the caller's value, so a return of 1 does not mean that
  // both were filled.
  const struct {
    const wchar_t* json;
    int accepted;
    int code;
    const wchar_t* name;
  } cases[] = {
      {LR"({"result":0,"version_code":12,"version_name":"1.2 \u00e9"})", 1, 12, L"1.2 \u00E9"},
      {LR"({"result":0,"version_code":12})", 1, 12, L"old"},
      {LR"({"result":0})", 1, -7, L"old"},
      {LR"({"result":1,"version_code":12,"version_name":"x"})", 0, -7, L"old"},
      {LR"({"version_code":12})", 0, -7, L"old"},
      {L"garbage", 0, -7, L"old"},
  };
  for (const auto& c : cases) {
    int code = -7;
    std::wstring name = L"old";
    EXPECT_EQ(CJsonUtility::ParseVersionResult(c.json, &code, &name), c.accepted);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(JsonAgent, StorageInfo) {
  StorageInfo storage;
  // Sizes may come as text or as numbers, and an empty text counts as 0 and not as an error.
  // 8589934592 is 2^33, so the fields need 64 bits.
  ASSERT_EQ(CJsonUtility::ParseStorageInfo(
                R"({"result":0,"memo_available":"1073741824","memo_total":"8589934592",
                   "sdcard_available":"","sdcard_total":34359738368})",
                &storage),
            1);
  EXPECT_EQ(storage.MemoAvailable, 1073741824);
  EXPECT_EQ(storage.MemoTotal, 8589934592);
  EXPECT_EQ(storage.SdcardAvailable, 0);
  EXPECT_EQ(storage.SdcardTotal, 34359738368);

  // A result other than 0, a missing result, an array and broken text are all turned down before
  // the first size is stored.
  for (const char* json : {R"({"result":1,"memo_available":"5","memo_total":"5",
                               "sdcard_available":"5","sdcard_total":"5"})",
                           R"({"memo_available":"5"})", "[]", "{"}) {
    StorageInfo untouched;
    EXPECT_EQ(CJsonUtility::ParseStorageInfo(json, &untouched), 0) << json;
    EXPECT_EQ(untouched.MemoAvailable, 0) << json;
  }
  StorageInfo partial;
  // The members are read in turn and the first missing one ends the reading. The sizes before it
  // are already stored, so the return value has to be checked before the record is used.
  EXPECT_EQ(CJsonUtility::ParseStorageInfo(R"({"result":0,"memo_available":"5"})", &partial), 0);
  EXPECT_EQ(partial.MemoAvailable, 5);
}

TEST_F(JsonAgent, ResultCode) {
  const struct {
    const char* json;
    int flag;
  } cases[] = {
      {R"({"rst_code":1})", 1}, {R"({"rst_code":0})", 0}, {R"({"rst_code":"1"})", 1},
      {R"({"rst_code":-1})", 9}, {R"({"other":1})", 9}, {"x", 9},
  };
  for (const auto& c : cases) {
    // Starts at 9, which no case sends. The return value is 0 for good and bad replies alike, so
    // the flag is the one sign that something was read; -1 leaves it untouched.
    plat::BYTE flag = 9;
    EXPECT_EQ(CJsonUtility::ParseResultCode(c.json, &flag), 0);
    EXPECT_EQ(flag, c.flag) << c.json;
  }
}

TEST_F(JsonAgent, WriteBase64FileReplacesTheFile) {
  const std::wstring path = AppData("icon.png");
  // WriteBase64File does not create folders, as the last check of this test shows.
  fs::create_directories(root_ / "appdata");
  // Longer than the two new bytes, so a write that did not shorten the file would leave a tail
  // behind. The unnamed stream closes at the end of the statement, which puts the text on disk
  // before the next call.
  std::ofstream(plat::WideToUtf8(path)) << "a much longer old content";
  EXPECT_NE(CJsonUtility::WriteBase64File("aGk=", path), 0);
  EXPECT_EQ(ReadFile(path), "hi");
  // Decoding comes before the file is opened for writing, so a bad text leaves the old content in
  // place.
  EXPECT_EQ(CJsonUtility::WriteBase64File("a*b", path), 0);
  EXPECT_EQ(ReadFile(path), "hi");
  EXPECT_EQ(CJsonUtility::WriteBase64File("aGk=", AppData("missing/icon.png")), 0);
}

namespace {

// Every field the agent's list sets (the thumbnail path is the caller's in both readers).
std::wstring Described(const MediaItemInfo& item) {
  std::wstring text;
  // The int fields are widened because a braced list in a loop needs one type. A field added to
  // MediaItemInfo has to be added here as well, or the comparison below will not notice it.
  for (const plat::INT64 number : {item.OrigId, item.Size, item.DateTaken, item.Duration, plat::INT64{item.Orientation},
                                   plat::INT64{item.Width}, plat::INT64{item.Height}, item.Modified, item.PreviewSize,
                                   plat::INT64{item.PendingRotation}}) {
    text += std::to_wstring(number) + L"|";
  }
  for (const std::wstring* field : {&item.DataPath, &item.MimeType, &item.Title, &item.DisplayName, &item.Artist, &item.Album}) {
    text += *field + L"|";
  }
  return text;
}

}  // namespace

// The index of a list (its first pass) and the list read whole agree on every list, hostile ones
// included: the same answer, and the same entries in the same order, each read from its slot.
TEST_F(JsonAgent, AMediaListIndexAgreesWithTheListReadWhole) {
  // The total of 9 matches none of the lists below; it only has to be above 0 for "data" to be
  // read.
  const std::string head = R"("result":0,"total":9,"beginId":1,"endId":9,)";
  // Each case is a media type with a reply. No expected values are written down, because the
  // reading of the whole list serves as the expected value.
  const std::vector<std::pair<int, std::string>> cases = {
      // Missing members, and elements that are no entries.
      {kMediaCameraPhotos, "{" + head + R"("data":[{},{"origId":3},{"dateTaken":5},{"dataPath":"/a"},1,"x",null,[]]})"},
      // The same id twice, the same entry twice, a member twice (the last one counts).
      {kMediaCameraPhotos, "{" + head + R"("data":[{"origId":4,"dateTaken":9,"dataPath":"/p/4"},{"origId":4,"dateTaken":9,"dataPath":"/p/4"},
        {"origId":4,"dateTaken":8,"dataPath":"/q/4"},{"origId":5,"origId":6,"dateTaken":1,"dateTaken":7}]})"},
      // Strange dates: negative, none, microseconds, the largest, as text and as a fraction.
      {kMediaCameraPhotos, "{" + head + R"("data":[{"origId":1,"dateTaken":-86400000},{"origId":2,"dateTaken":0},
        {"origId":3,"dateTaken":1700000000000000},{"origId":4,"dateTaken":9223372036854775807},
        {"origId":5,"dateTaken":"1700000000000"},{"origId":6,"dateTaken":1.7e12},{"origId":7,"dateTaken":null},
        {"origId":8,"dateTaken":-9223372036854775808}]})"},
      // Oldest first (turned round), equal dates (their order kept), and no order at all.
      {kMediaVideo, "{" + head + R"("data":[{"origId":1,"dateTaken":1},{"origId":2,"dateTaken":2},{"origId":3,"dateTaken":3}]})"},
      {kMediaVideo, "{" + head + R"("data":[{"origId":1,"dateTaken":5},{"origId":2,"dateTaken":5},{"origId":3,"dateTaken":5}]})"},
      {kMediaPictures, "{" + head + R"("data":[{"origId":1,"dateTaken":3},{"origId":2,"dateTaken":9},{"origId":3,"dateTaken":3},
        {"origId":4,"dateTaken":1},{"origId":5,"dateTaken":9}]})"},
      // Music reads its own members; the others read theirs.
      {kMediaMusic, "{" + head + R"("data":[{"origId":1,"artist":"A","album":"B","width":"w","title":7}]})"},
      {kMediaPictures, "{" + head + R"("data":[{"origId":1,"artist":{},"orentation":"90","modi":0,"size":12}]})"},
      // Escapes and text that is not UTF-8.
      {kMediaPictures, "{" + head + "\"data\":[{\"origId\":1,\"dataPath\":\"\\/a\\u0000\\\"b\xff\xfe\",\"title\":true}]}"},
      // Wrong values: nothing is taken.
      {kMediaCameraPhotos, "{" + head + R"("data":[{"origId":1},{"dataPath":{}}]})"},
      {kMediaCameraPhotos, "{" + head + R"("data":[{"origId":1},{"width":2147483648}]})"},
      {kMediaCameraPhotos, "{" + head + R"("data":[{"origId":1}],"data":[{"origId":2},{"origId":3}]})"},
      {kMediaCameraPhotos, "{" + head + R"("data":[{"origId":1}],"data":7})"},
      {kMediaCameraPhotos, R"({"result":-3,"total":1,"data":[{"origId":1}]})"},
      {kMediaCameraPhotos, R"({"total":1,"beginId":1,"data":[{"origId":1}]})"},
      {kMediaCameraPhotos, R"({"total":1,"beginId":1,"endId":1,"data":[{"origId":1}])"},
      {7, "{" + head + R"("data":[{"origId":1}]})"},
  };
  for (const auto& [type, json] : cases) {
    MediaLists owner;
    owner.ThumbFolder = AppData("thumb/");
    int whole_end = -7, whole_begin = -7, whole_result = -7;
    const int whole = CJsonUtility::ParsePDAProxyMediaLst(&whole_end, &owner, type, json, &whole_begin, &whole_result);
    MediaListIndex index;
    // Two made-up slots: they must still be there after a reply without a list, and be replaced
    // after one with entries.
    index.slots.resize(2);
    int end = -7, begin = -7, result = -7;
    EXPECT_EQ(CJsonUtility::IndexPDAProxyMediaLst(&end, &index, type, json, &begin, &result), whole) << json;
    EXPECT_EQ(std::make_tuple(end, begin, result), std::make_tuple(whole_end, whole_begin, whole_result)) << json;
    if (whole <= 0) {
      // A reply that brings no list leaves the index as it was.
      EXPECT_EQ(index.slots.size(), 2u) << json;
      continue;
    }
    // Both readers count the elements as they came, those that are no entries included.
    EXPECT_EQ(index.elements, owner.ReplyCount[type]) << json;
    // Must stop the test on a difference, since the loop below moves through both lists in step
    // and would run past the end of the shorter one.
    ASSERT_EQ(index.slots.size(), owner.Items[type].size()) << json;
    auto item = owner.Items[type].begin();
    for (const MediaListSlot& slot : index.slots) {
      // The entry is read out of the reply text again, so the text that was indexed has to be kept
      // for as long as its slots are used. The last argument chooses between the members of music
      // and those of pictures and videos.
      const MediaItemInfo read = CJsonUtility::ReadIndexedMedia(json, slot, type == kMediaMusic);
      EXPECT_EQ(Described(read), Described(*item)) << json;
      // The slot holds its own copy of the id and date, so both are known without reading the
      // entry.
      EXPECT_EQ(slot.id, item->OrigId) << json;
      EXPECT_EQ(slot.date, item->DateTaken) << json;
      ++item;
    }
  }
}

// A list the services cut short says so; the mark changes nothing of what is read.
TEST_F(JsonAgent, AMediaListIndexTellsAListCutShortByTheServices) {
  const std::string head = R"({"result":0,"total":2,"beginId":1,"endId":2,)";
  const std::string data = R"("data":[{"origId":1,"dateTaken":3},{"origId":2,"dateTaken":9}]})";
  // Only the number 1 among these marks the list as cut short. A text or a null counts as no mark,
  // and the reply is still accepted with its two entries.
  const std::pair<std::string, bool> cases[] = {
      {head + data, false},
      {head + R"("partial":1,)" + data, true},
      {head + R"("partial":0,)" + data, false},
      {head + R"("partial":"yes",)" + data, false},
      {head + R"("partial":null,)" + data, false},
  };
  for (const auto& [json, partial] : cases) {
    MediaListIndex index;
    // Starts as the opposite of what is expected, so the cases that expect false prove that the
    // mark is written and not just left alone.
    index.partial = !partial;
    EXPECT_EQ(CJsonUtility::IndexPDAProxyMediaLst(nullptr, &index, kMediaCameraPhotos, json, nullptr, nullptr), 2)
        << json;
    EXPECT_EQ(index.partial, partial) << json;
  }
}
