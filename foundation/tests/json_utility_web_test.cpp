// Tests of the parsers of the web services' answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"

namespace {

// Inputs every parser must survive without touching its output.
const char* const kBrokenTexts[] = {"", "NULL", "{", "[1,2]", "\"text\"", "42", "{\"a\":1}}"};

// Uses the system's md5sum so that the expected hash does not come from the code being tested. The
// text is placed in single quotes for the shell and may not contain one itself. printf '%s' adds
// no line break, which would change the hash.
std::string Md5OfWithTool(const std::string& text) {
  const std::string command = "printf '%s' '" + text + "' | md5sum";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::array<char, 64> out{};
  const std::size_t n = fread(out.data(), 1, out.size() - 1, pipe);
  pclose(pipe);
  // The tool prints 32 hex digits and then a file name, which is cut off. If it is missing or
  // fails, the string is shorter, and the caller checks for that.
  return std::string(out.data(), n).substr(0, 32);
}

}  // namespace

TEST(JsonWeb, DeviceJsonFillsTheRecord) {
  // 6353 is 0x18D1 and 20194 is 0x4EE2, the same ids that "DeviceID" spells in hex. The three
  // bytes in the maker's name are one character in UTF-8, U+4E2D.
  const std::string json =
      "{\"DeviceID\":\"0x18D1_0x4EE2_0x03\",\"VendorID\":6353,\"ProductID\":20194,"
      "\"ManufactureName\":\"Maker \xE4\xB8\xAD\",\"ProductName\":\"Phone\",\"SerialNum\":\"SER1\","
      "\"UsbCtrlName\":\"1-1\",\"PDAPlatform\":\"Android_Unsupport\",\"GuideState\":15,"
      "\"UsbPort\":3,\"InterfaceClasses\":[{\"InterfaceClass\":255, \"InterfaceSubClass\":66,"
      "\"InterfaceProtocol\":1},7,{\"InterfaceClass\":8, \"InterfaceSubClass\":6,"
      "\"InterfaceProtocol\":80}]}";
  USBDeviceInfo info;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(json, &info), 1);
  EXPECT_EQ(info.VendorID, 0x18D1);
  EXPECT_EQ(info.ProductID, 0x4EE2);
  EXPECT_EQ(info.UsbPort, 3);
  EXPECT_EQ(info.ManufactureName, L"Maker \u4E2D");
  EXPECT_EQ(info.ProductName, L"Phone");
  EXPECT_EQ(info.SerialNum, L"SER1");
  EXPECT_EQ(info.UsbCtrlName, L"1-1");
  // "Android_Unsupport" gives the same number as "android" in the next test.
  EXPECT_EQ(info.PDAPlatform, 3);
  EXPECT_EQ(info.GuideState, kGuideStateNew);  // not read back
  EXPECT_EQ(info.InterfaceClass[0], 255);
  EXPECT_EQ(info.InterfaceSubClass[0], 66);
  EXPECT_EQ(info.InterfaceProtocol[0], 1);
  // Slots follow the position in the array, so a skipped element leaves a gap and the one after it
  // goes to slot 2, not slot 1.
  EXPECT_EQ(info.InterfaceClass[1], 0);  // not an object: skipped
  EXPECT_EQ(info.InterfaceClass[2], 8);
  EXPECT_EQ(info.InterfaceProtocol[2], 80);
}

TEST(JsonWeb, DeviceJsonKeysAndFailures) {
  // The first 13 characters are the opening brace with the vendor id and its value 1. A case below
  // cuts them off with substr(13) and puts another vendor id in front, so a change to this text
  // has to keep that length.
  const std::string head = "{\"VendorID\":1,\"ProductID\":2,\"UsbPort\":3,";
  const std::string names = "\"ManufactureName\":\"M\",\"ProductName\":\"P\",";
  const std::string tail = "\"UsbCtrlName\":\"1-1\",\"PDAPlatform\":\"";
  // Platform 9 and serial "old" are the values from before the call. The serial may be absent or
  // null; the product name and the platform may not. Platform names match in any case, and an
  // unknown or empty one gives 0 without failing. The interfaces are read last, so an error there
  // returns 0 with the platform already set to 4. 70000 does not fit 16 bits, and 256 does not fit
  // a byte.
  const struct {
    const char* what;
    std::string json;
    int result;
    int platform;
    const wchar_t* serial;
  } cases[] = {
      {"no serial", head + names + tail + "android\"}", 1, 3, L"old"},
      {"null serial", head + names + "\"SerialNum\":null," + tail + "IOS\"}", 1, 4, L"old"},
      {"unknown platform", head + names + tail + "Unknown\"}", 1, 0, L"old"},
      {"empty platform", head + names + tail + "\"}", 1, 0, L"old"},
      {"no platform", head + names + "\"UsbCtrlName\":\"1-1\"}", 0, 9, L"old"},
      {"vendor out of range", "{\"VendorID\":70000" + head.substr(13) + names + tail + "wince\"}",
       0, 9, L"old"},
      {"no product name", head + "\"ManufactureName\":\"M\"," + tail + "ios\"}", 0, 9, L"old"},
      {"interfaces not an array", head + names + tail + "ios\",\"InterfaceClasses\":5}", 0, 4,
       L"old"},
      {"interface class out of range",
       head + names + tail + "ios\",\"InterfaceClasses\":[{\"InterfaceClass\":256}]}", 0, 4, L"old"},
  };
  for (const auto& c : cases) {
    USBDeviceInfo info;
    info.SerialNum = L"old";
    info.PDAPlatform = 9;
    EXPECT_EQ(CJsonUtility::ParseUsbDeviceInfo(c.json, &info), c.result) << c.what;
    EXPECT_EQ(info.PDAPlatform, c.platform) << c.what;
    EXPECT_EQ(info.SerialNum, c.serial) << c.what;
  }
  for (const char* text : kBrokenTexts) {
    USBDeviceInfo info;
    // A text that is no JSON object must fail before the first field is stored.
    info.VendorID = 9;
    EXPECT_EQ(CJsonUtility::ParseUsbDeviceInfo(text, &info), 0) << text;
    EXPECT_EQ(info.VendorID, 9) << text;
  }
}

TEST(JsonWeb, DeviceJsonReadsAtMostFiftyInterfaces) {
  std::string json =
      "{\"VendorID\":1,\"ProductID\":2,\"UsbPort\":3,\"ManufactureName\":\"M\","
      "\"ProductName\":\"P\",\"UsbCtrlName\":\"h\",\"PDAPlatform\":\"Android\","
      "\"InterfaceClasses\":[";
  // Interface i gets class i + 1, so slot 49 must hold 50. The ten beyond the limit are dropped
  // without making the call fail.
  for (int i = 0; i < 60; ++i) {
    json += (i ? "," : "") + std::string("{\"InterfaceClass\":") + std::to_string(i + 1) +
            ",\"InterfaceSubClass\":1,\"InterfaceProtocol\":1}";
  }
  json += "]}";
  USBDeviceInfo info;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(json, &info), 1);
  EXPECT_EQ(info.InterfaceClass[49], 50);
}

TEST(JsonWeb, DriverSearchResult) {
  // Nothing is stored unless "Result" reads as a number other than 0, and the text "1" counts as
  // one. After that each member stands alone, and a missing one keeps its old value. An empty md5
  // is stored as empty, but an empty size keeps 7. A size is read as far as its digits go, so "
  // 42kb" gives 42 and "big" leaves 7.
  const struct {
    const char* what;
    const char* json;
    const wchar_t* url;
    const wchar_t* md5;
    const wchar_t* service;
    plat::INT64 size;
  } cases[] = {
      {"full", R"({"Result":1,"url":"http://d/x.zip","md5":"abc","service":"svc","size":"12345"})",
       L"http://d/x.zip", L"abc", L"svc", 12345},
      {"result 0", R"({"Result":0,"url":"http://d/x.zip","md5":"abc","size":"5"})", L"old", L"old",
       L"old", 7},
      {"no result", R"({"url":"http://d/x.zip"})", L"old", L"old", L"old", 7},
      {"empty texts", R"({"Result":1,"url":"u","md5":"","size":""})", L"u", L"", L"old", 7},
      {"size with blanks and junk", R"({"Result":1,"size":"  42kb"})", L"old", L"old", L"old", 42},
      {"size not a number", R"({"Result":1,"size":"big"})", L"old", L"old", L"old", 7},
      {"size as a number", R"({"Result":1,"size":99})", L"old", L"old", L"old", 99},
      {"result as text", R"({"Result":"1","url":"u"})", L"u", L"old", L"old", 7},
      {"result not a number", R"({"Result":"x","url":"u"})", L"old", L"old", L"old", 7},
  };
  for (const auto& c : cases) {
    DeviceAuxInfo aux;
    // The texts "old" and the size 7 stand for values from an earlier search.
    aux.DriverUrl = aux.DriverMd5 = aux.DriverService = L"old";
    aux.DriverSize = 7;
    CJsonUtility::ParseDriverSearchResult(c.json, &aux);
    EXPECT_EQ(aux.DriverUrl, c.url) << c.what;
    EXPECT_EQ(aux.DriverMd5, c.md5) << c.what;
    EXPECT_EQ(aux.DriverService, c.service) << c.what;
    EXPECT_EQ(aux.DriverSize, c.size) << c.what;
  }
}

TEST(JsonWeb, SmallAnswers) {
  // One text is given to both parsers, which ignore each other's member. A result that is null or
  // no number keeps the -5. The e-book switch is on for the word "true" in any case or for a JSON
  // true; "1" and " true" with a blank are off, so the text is neither trimmed nor read as a
  // number.
  const struct {
    const char* json;
    int identify;  // from -5
    int ebook;
  } cases[] = {
      {R"({"result":3,"ebookvisible":"TRUE"})", 3, 1},
      {R"({"result":0,"ebookvisible":"true"})", 0, 1},
      {R"({"ebookvisible":"1"})", -5, 0},
      {R"({"result":null,"ebookvisible":" true"})", -5, 0},
      {R"({"result":"x"})", -5, 0},
      {R"({"ebookvisible":true})", -5, 1},
  };
  for (const auto& c : cases) {
    int identify = -5;
    CJsonUtility::ParseDeviceIdentifyResult(c.json, &identify);
    EXPECT_EQ(identify, c.identify) << c.json;
    EXPECT_EQ(CJsonUtility::ParseEBookSettings(c.json), c.ebook) << c.json;
  }
  for (const char* text : kBrokenTexts) {
    int identify = -5;
    CJsonUtility::ParseDeviceIdentifyResult(text, &identify);
    EXPECT_EQ(identify, -5);
    EXPECT_EQ(CJsonUtility::ParseEBookSettings(text), 0);
  }
}

TEST(JsonWeb, AppUpdateListStoresEachAnswerByPackageName) {
  const char* json = R"({"appUpdateResult":[
      {"latestFileId":9000000001,"canUpdate":true,"isPubkeyConflict":false,"softwareId":77,
       "minSdk":14,"latestApkVersion":"2.1.40","packageName":"com.a"},
      "skip me",
      {"canUpdate":false,"isPubkeyConflict":true,"packageName":"com.b"}]})";
  MobilePhoneInfo owner;
  CJsonUtility::ParseAppUpdateList(json, &owner);
  // Stop here on a wrong count; at() below throws for a package that is not in the map.
  ASSERT_EQ(owner.Updates.size(), 2u);
  const AppInfo& a = owner.Updates.at(L"com.a");
  // Comes from "latestFileId", not from "softwareId", and is too large for 32 bits.
  EXPECT_EQ(a.AppId, 9000000001);
  EXPECT_TRUE(a.CanUpdate);
  EXPECT_FALSE(a.IsPubkeyConflict);
  EXPECT_EQ(a.SoftwareId, 77);
  EXPECT_EQ(a.MinSdk, 14);
  EXPECT_EQ(a.LatestVersionName, L"2.1.40");
  // BKDR-131 over "com.a", computed independently.
  plat::UINT64 key = 0;
  // Starts with c = 99, then 99 * 131 + 111 = 13080, then 13080 * 131 + 109 = 1713589, and so on.
  // The sum is unsigned so that an overflow for longer names wraps in a defined way.
  for (char c : std::string("com.a")) key = key * 131 + static_cast<unsigned char>(c);
  EXPECT_EQ(a.Key, static_cast<plat::INT64>(key));
  const AppInfo& b = owner.Updates.at(L"com.b");
  EXPECT_TRUE(b.IsPubkeyConflict);
  EXPECT_EQ(b.AppId, 0);

  // A missing list, a list that is no array and a reply that is no object each leave the map
  // empty.
  for (const char* text : {"{}", R"({"appUpdateResult":{}})", "[]"}) {
    MobilePhoneInfo empty;
    CJsonUtility::ParseAppUpdateList(text, &empty);
    EXPECT_TRUE(empty.Updates.empty()) << text;
  }
}

TEST(JsonWeb, UpdateDownloadInfo) {
  // 0 stands for an address that was found and -1 for none. The text "nofind" counts as none, so
  // it is not stored as an address, yet the icon is still read. When "downloadUrl" itself is
  // missing, the reading ends there and the icon keeps its old value.
  const struct {
    const char* json;
    int found;
    const wchar_t* url;
    const wchar_t* icon;
  } cases[] = {
      {R"({"downloadUrl":"http://s/a.apk","iconUrl":"http://s/a.png"})", 0, L"http://s/a.apk",
       L"http://s/a.png"},
      {R"({"downloadUrl":"nofind","iconUrl":"http://s/a.png"})", -1, L"old", L"http://s/a.png"},
      {R"({"downloadUrl":"http://s/a.apk"})", 0, L"http://s/a.apk", L"old"},
      {R"({"iconUrl":"i"})", -1, L"old", L"old"},
      {"not json", -1, L"old", L"old"},
  };
  for (const auto& c : cases) {
    AppTaskInfo task;
    task.DownloadUrl = task.Icon = L"old";
    // Neither 0 nor -1, so every case shows that the answer is written, even for text that is no
    // JSON.
    int found = 5;
    CJsonUtility::ParseUpdateDownloadInfo(c.json, &found, &task);
    EXPECT_EQ(found, c.found) << c.json;
    EXPECT_EQ(task.DownloadUrl, c.url) << c.json;
    EXPECT_EQ(task.Icon, c.icon) << c.json;
  }
}

TEST(JsonWeb, CheckVersionResult) {
  UpdateCheckInfo info;
  CJsonUtility::ParseCheckVersionResult(
      R"({"version":"1.2.3","updateFlag":2,"downloadUrl":"http://s/setup.exe","size":"123"})", &info);
  EXPECT_EQ(info.Version, L"1.2.3");
  EXPECT_EQ(info.UpdateFlag, 2);
  EXPECT_EQ(info.DownloadUrl, L"http://s/setup.exe");
  EXPECT_EQ(info.Size, 123);

  // The size is the one member that may be missing; it then takes the default.
  UpdateCheckInfo no_size;
  CJsonUtility::ParseCheckVersionResult(R"({"version":"1","updateFlag":0,"downloadUrl":"u"})",
                                        &no_size);
  EXPECT_EQ(no_size.Size, kDefaultUpdateSize);

  // "updateFlag" is missing, which ends the reading before the size. The size therefore keeps its
  // 1 and does not get the default.
  UpdateCheckInfo broken;
  broken.Size = 1;
  CJsonUtility::ParseCheckVersionResult(R"({"version":"9"})", &broken);
  EXPECT_EQ(broken.Version, L"9");  // read before the failure
  EXPECT_EQ(broken.Size, 1);
}

TEST(JsonWeb, AppDetail) {
  AppInfo app;
  ASSERT_EQ(CJsonUtility::ParseAppDetail(
                R"({"apk_size":5000000000,"appname":"\u6e38\u620f","icon":"http://s/i.png",
                   "package_name":"com.g","version_name":"1.0","downloadUrl":"http://s/g.apk",
                   "version_code":10})",
                &app),
            1);
  EXPECT_EQ(app.Size, 5000000000);
  EXPECT_EQ(app.Name, L"\u6E38\u620F");
  EXPECT_EQ(app.Icon, L"http://s/i.png");
  EXPECT_EQ(app.PackageName, L"com.g");
  // The reply has no key; the parser sets one along with the package name.
  EXPECT_NE(app.Key, 0);
  EXPECT_EQ(app.VersionName, L"1.0");
  EXPECT_EQ(app.Location, L"http://s/g.apk");
  EXPECT_EQ(app.VersionCode, 10);

  // Size and version code are the two members that must be there and be numbers. The texts may be
  // missing, as in the first case.
  const struct {
    const char* json;
    int result;
  } cases[] = {
      {R"({"apk_size":1,"version_code":2})", 1},
      {R"({"apk_size":1})", 0},
      {R"({"version_code":2})", 0},
      {R"({"apk_size":"x","version_code":2})", 0},
  };
  for (const auto& c : cases) {
    AppInfo other;
    EXPECT_EQ(CJsonUtility::ParseAppDetail(c.json, &other), c.result) << c.json;
  }
  for (const char* text : kBrokenTexts) {
    AppInfo other;
    EXPECT_EQ(CJsonUtility::ParseAppDetail(text, &other), 0) << text;
  }
}

TEST(JsonWeb, RecommendAppList) {
  // Three empty entries that must vanish, since this parser replaces the list: two remain
  // afterwards.
  std::vector<AppInfo> apps(3);
  CJsonUtility::ParseRecommendAppList(
      R"({"recommendApp":[{"appId":"9007199254740993","appSize":2048,"appName":"A","packageName":"com.a"},
                          1,
                          {"appId":7,"appSize":1,"appName":"No package"},
                          {"appId":5,"appSize":"77","appName":"B","packageName":"com.b"}]})",
      &apps);
  ASSERT_EQ(apps.size(), 2u);
  // This is 2^53 + 1, which a double cannot hold, so the text has to be read as an integer.
  // Through a double it would end in 2.
  EXPECT_EQ(apps[0].AppId, 9007199254740993);
  EXPECT_EQ(apps[0].Size, 2048);
  EXPECT_EQ(apps[0].Name, L"A");
  EXPECT_EQ(apps[1].PackageName, L"com.b");
  EXPECT_EQ(apps[1].Size, 77);

  // A reply without the list also clears what was there.
  CJsonUtility::ParseRecommendAppList("{}", &apps);
  EXPECT_TRUE(apps.empty());
}

TEST(JsonWeb, PageListsKeepWhatWasReadBeforeAnError) {
  std::vector<std::wstring> names;
  // Two kinds of bad element: "x" is no object and is passed over, while an object without the
  // name ends the list, so "com.c" is not read.
  CJsonUtility::ParseJsPackageNameArray(
      R"({"data":[{"appPackageName":"com.a"},"x",{"appPackageName":"com.b"},{"other":1},
                  {"appPackageName":"com.c"}]})",
      &names);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"com.a", L"com.b"}));

  // The 1 was there before and stays in front, so this parser adds to the list. The appId "x" ends
  // the reading and the 4 after it is lost.
  std::vector<plat::INT64> ids = {1};
  CJsonUtility::ParseJsAppIdArray(
      R"({"data":[{"appId":9223372036854775807},{"appId":-3},{"appId":"x"},{"appId":4}]})", &ids);
  EXPECT_EQ(ids, (std::vector<plat::INT64>{1, 9223372036854775807, -3}));

  // Broken text leaves both lists as they were, unlike the recommended apps above, which are
  // cleared when the list is missing.
  for (const char* text : kBrokenTexts) {
    CJsonUtility::ParseJsAppIdArray(text, &ids);
    CJsonUtility::ParseJsPackageNameArray(text, &names);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(names.size(), 2u);
}

TEST(JsonWeb, InstallRequestNeedsAllEightKeys) {
  const std::string full =
      R"({"id":123,"size":4567,"name":"App","url":"http://s/a.apk","icon":"http://s/a.png",
          "packageName":"com.a","minSdk":9,"pubkey":"KEY"})";
  AppTaskInfo task;
  ASSERT_EQ(CJsonUtility::ParseAppTaskInfo(full, &task), 1);
  EXPECT_EQ(task.AppId, 123);
  EXPECT_EQ(task.Size, 4567);
  EXPECT_EQ(task.Name, L"App");
  EXPECT_EQ(task.DownloadUrl, L"http://s/a.apk");
  EXPECT_EQ(task.Icon, L"http://s/a.png");
  EXPECT_EQ(task.PackageName, L"com.a");
  EXPECT_EQ(task.MinSdk, 9);
  EXPECT_EQ(task.PublicKey, L"KEY");
  EXPECT_EQ(task.Key, 0);  // the task queue makes the task id

  // The last key is missing, so the call fails with the seven before it already stored. A caller
  // has to go by the return value and not by the filled fields.
  AppTaskInfo no_pubkey;
  EXPECT_EQ(CJsonUtility::ParseAppTaskInfo(
                R"({"id":1,"size":2,"name":"N","url":"U","icon":"I","packageName":"P","minSdk":3})",
                &no_pubkey),
            0);
  EXPECT_EQ(no_pubkey.AppId, 1);
  EXPECT_EQ(no_pubkey.Size, 2);
  EXPECT_EQ(no_pubkey.Name, L"N");
  EXPECT_EQ(no_pubkey.DownloadUrl, L"U");
  EXPECT_EQ(no_pubkey.Icon, L"I");
  EXPECT_EQ(no_pubkey.PackageName, L"P");
  EXPECT_EQ(no_pubkey.MinSdk, 3);

  // Shows the order of the reading: id and size are stored, the missing name stops it, and the
  // address that is there is not taken.
  AppTaskInfo no_name;
  EXPECT_EQ(CJsonUtility::ParseAppTaskInfo(R"({"id":1,"size":2,"url":"U"})", &no_name), 0);
  EXPECT_EQ(no_name.Size, 2);
  EXPECT_TRUE(no_name.DownloadUrl.empty());
  for (const char* text : kBrokenTexts) {
    AppTaskInfo other;
    EXPECT_EQ(CJsonUtility::ParseAppTaskInfo(text, &other), 0) << text;
  }
}

TEST(JsonWeb, DriverSearchRequestIsSignedWithTheQueryMd5) {
  // The request is given two ids and nothing about the system, so the system values are set up
  // before it is built.
  CUtilityFuncs::InitSystemInfo();
  std::string body;
  CJsonUtility::BuildDriverSearchRequest(0x18D1, 0x4EE2, &body);
  // The body's own os and osname values name the query that was signed.
  const std::size_t os_at = body.find("\"os\":") + 5;
  const std::string os = body.substr(os_at, body.find(',', os_at) - os_at);
  const std::size_t name_at = body.find("\"osname\":\"") + 10;
  const std::string osname = body.substr(name_at, body.find('"', name_at) - name_at);
  EXPECT_TRUE(os == "32" || os == "64") << body;
  // The hash covers this exact text, so the order of the parts and the decimal ids matter: 0x18D1
  // goes in as 6353.
  const std::string query = "vid=6353&pid=20194&os=" + os + "&osname=" + osname +
                            "&id=18&key=qlendrova$5826";
  const std::string sign = Md5OfWithTool(query);
  // Catches a failed md5sum run, which would otherwise look like a wrong signature.
  ASSERT_EQ(sign.size(), 32u);
  // Compares the whole body to the character, with the blank after each comma and none after the
  // colons.
  EXPECT_EQ(body, "{\"vid\":6353, \"pid\":20194, \"osname\":\"" + osname + "\", \"os\":" + os +
                      ", \"id\":18, \"sign\":\"" + sign + "\"}");
  // The key goes into the hash alone and must not be sent along in the body.
  EXPECT_EQ(body.find("qlendrova"), std::string::npos);
}
