// Tests of the records the programs copy between threads and windows.
#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <vector>

#include "foundation/records/app_info.h"
#include "foundation/records/app_task_info.h"
#include "foundation/records/media_item_info.h"
#include "foundation/records/usb_device_info.h"

namespace {

// Sets a serial and every field the table below changes, so each case differs from this base only
// by its own edit.
USBDeviceInfo SampleDevice() {
  USBDeviceInfo info;
  info.VendorID = 0x18D1;
  info.ProductID = 0x4EE2;
  info.ManufactureName = L"Maker";
  info.ProductName = L"Phone";
  info.SerialNum = L"SER1";
  info.UsbCtrlName = L"\\\\.\\1-1";
  info.UsbPort = 3;
  info.InterfaceClass[0] = 0xFF;
  info.InterfaceSubClass[0] = 0x42;
  info.InterfaceProtocol[0] = 0x01;
  // The last write goes to index 49, so the array needs at least 50 entries.
  info.InterfaceClass[49] = 8;
  info.PDAPlatform = 3;
  info.GuideState = 15;
  info.ChangeKind = kDeviceChanged;
  return info;
}

AppInfo App(const wchar_t* name, const wchar_t* package, plat::INT64 size) {
  AppInfo app;
  app.Name = name;
  app.PackageName = package;
  app.Size = size;
  return app;
}

// Package names serve as the identity in the order checks, because several records share a display
// name or a size.
std::vector<std::wstring> Packages(const std::list<AppInfo>& apps) {
  std::vector<std::wstring> names;
  for (const AppInfo& app : apps) names.push_back(app.PackageName);
  return names;
}

}  // namespace

// The comparison is not symmetric. An empty serial in the first record matches whatever serial the
// second has, while an empty serial only in the second is a mismatch. Vendor, port and controller
// name must agree; a different product id does not matter.
TEST(Records, DeviceInfoEqualsComparesIdentityAndSerialOfTheFirst) {
  const USBDeviceInfo base = SampleDevice();
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; a case that captured
    // a variable would not convert.
    void (*change)(USBDeviceInfo*, USBDeviceInfo*);
    bool equal;
  } cases[] = {
      {"same", [](USBDeviceInfo*, USBDeviceInfo*) {}, true},
      {"other product id", [](USBDeviceInfo*, USBDeviceInfo* b) { b->ProductID = 1; }, true},
      {"other vendor", [](USBDeviceInfo*, USBDeviceInfo* b) { b->VendorID = 1; }, false},
      {"other port", [](USBDeviceInfo*, USBDeviceInfo* b) { b->UsbPort = 4; }, false},
      {"other hub", [](USBDeviceInfo*, USBDeviceInfo* b) { b->UsbCtrlName = L"\\\\.\\2-1"; }, false},
      {"other serial", [](USBDeviceInfo*, USBDeviceInfo* b) { b->SerialNum = L"X"; }, false},
      {"first without serial", [](USBDeviceInfo* a, USBDeviceInfo* b) {
         a->SerialNum.clear();
         b->SerialNum = L"X";
       }, true},
      {"second without serial", [](USBDeviceInfo*, USBDeviceInfo* b) { b->SerialNum.clear(); }, false},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case keep one edit from leaking into the next.
    USBDeviceInfo a = base, b = base;
    c.change(&a, &b);
    EXPECT_EQ(DeviceInfoEquals(a, b), c.equal) << c.what;
  }
}

// The minimum is the edge case: its magnitude does not fit in a signed 64-bit value, so negating
// it before formatting would overflow.
TEST(Records, I64ToWStringGivesPlainDecimalText) {
  EXPECT_EQ(I64ToWString(-1), L"-1");
  EXPECT_EQ(I64ToWString(0), L"0");
  EXPECT_EQ(I64ToWString(std::numeric_limits<plat::INT64>::max()), L"9223372036854775807");
  EXPECT_EQ(I64ToWString(std::numeric_limits<plat::INT64>::min()), L"-9223372036854775808");
}

// The plain line leaves out both state and opt. The two variants add one of them as a number, here
// 9 or 3, between packageName and apkPath. The URL comes last and keeps its own & and = unescaped.
TEST(Records, TaskLinesPutTheirInsertAfterThePackageName) {
  AppTaskInfo task;
  task.Name = L"Game";
  task.Key = -42;
  task.PackageName = L"com.x.game";
  task.State = kTaskWaitInstall;
  task.Opt = kTaskOptUpdate;
  task.ApkPath = L"/d/game.apk";
  task.DownloadUrl = L"http://h/g.apk?a=1&b=2";
  EXPECT_EQ(FormatTaskLine(task),
            L"name=Game&id=-42&packageName=com.x.game&apkPath=/d/game.apk"
            L"&downloadUrl=http://h/g.apk?a=1&b=2");
  EXPECT_EQ(TaskLineWithState(task),
            L"name=Game&id=-42&packageName=com.x.game&state=9&apkPath=/d/game.apk"
            L"&downloadUrl=http://h/g.apk?a=1&b=2");
  EXPECT_EQ(TaskLineWithOpt(task),
            L"name=Game&id=-42&packageName=com.x.game&opt=3&apkPath=/d/game.apk"
            L"&downloadUrl=http://h/g.apk?a=1&b=2");
}

// A match needs the whole package name, so com.b.x does not find com.b.
TEST(Records, AppListLookupIgnoresCaseAndTakesTheFirstMatch) {
  std::list<AppInfo> apps = {App(L"A", L"com.a", 1), App(L"B1", L"Com.B", 2),
                             App(L"B2", L"com.b", 3)};
  AppInfo found;
  ASSERT_TRUE(FindAppInList(L"COM.B", apps, &found));
  EXPECT_EQ(found.Name, L"B1");
  EXPECT_FALSE(FindAppInList(L"com.b.x", apps, &found));
  // A failed lookup leaves the output record as the earlier hit filled it.
  EXPECT_EQ(found.Name, L"B1");

  // One call removes one record: Com.B goes, and the later com.b stays although it matches too.
  RemoveAppFromList(L"com.B", &apps);
  EXPECT_EQ(Packages(apps), (std::vector<std::wstring>{L"com.a", L"com.b"}));
  RemoveAppFromList(L"com.missing", &apps);
  EXPECT_EQ(apps.size(), 2u);
}

TEST(Records, AppNamesSortAsTheLanguageCollatesThemAndEqualKeysKeepTheirOrder) {
  const auto names = [](const std::list<AppInfo>& apps) {
    std::vector<std::wstring> out;
    for (const AppInfo& app : apps) out.push_back(app.Name);
    return out;
  };
  // The input order differs from both expected orders, so a sort that did nothing would fail in
  // either locale.
  const std::list<AppInfo> apps = {App(L"Zoom", L"p1", 5), App(L"微信", L"p2", 7), App(L"微博", L"p3", 5),
                                   App(L"alipay", L"p4", 1), App(L"支付宝", L"p5", 7), App(L"b", L"p6", 2)};
  const struct {
    const char* locale;
    std::vector<std::wstring> order;
  } cases[] = {
      // Chinese by pinyin (bo, xin, zhi) before Latin.
      {"zh_CN", {L"微博", L"微信", L"支付宝", L"alipay", L"b", L"Zoom"}},
      // Latin without regard to case first.
      {"en_US", {L"alipay", L"b", L"Zoom", L"微信", L"微博", L"支付宝"}},
  };
  for (const auto& c : cases) {
    const CNameCollator collator(c.locale);
    std::list<AppInfo> sorted = apps;
    SortAppsByName(&sorted, false, collator);
    EXPECT_EQ(names(sorted), c.order) << c.locale;
    SortAppsByName(&sorted, true, collator);
    // Descending is the exact reverse only because no two names here are equal; the twins below
    // show the difference.
    EXPECT_EQ(names(sorted), std::vector<std::wstring>(c.order.rbegin(), c.order.rend())) << c.locale;
  }
  // The comparator and the keyed sort agree; equal names keep their order either way.
  std::list<AppInfo> twins = {App(L"Same", L"p1", 1), App(L"Other", L"p2", 1), App(L"Same", L"p3", 1)};
  std::list<AppInfo> keyed = twins;
  twins.sort(CSortAppInfoByName{});
  SortAppsByName(&keyed, false);
  EXPECT_EQ(Packages(twins), (std::vector<std::wstring>{L"p2", L"p1", L"p3"}));
  EXPECT_EQ(Packages(keyed), Packages(twins));
  // A stable descending sort gives p1, p3, p2. Reversing the ascending result p2, p1, p3 would
  // give p3, p1, p2 and swap the twins.
  SortAppsByName(&keyed, true);
  EXPECT_EQ(Packages(keyed), (std::vector<std::wstring>{L"p1", L"p3", L"p2"}));
}

// Sizes 5, 7, 5, 1, 7 become 1, 5, 5, 7, 7 and then 7, 7, 5, 5, 1, with p1 before p3 and p2 before
// p5 both times. The list sort is stable, but the comparator must return false for equal sizes in
// both directions; merely negating the ascending result would break that.
TEST(Records, AppSizesSortAsNumbersAndEqualSizesKeepTheirOrder) {
  std::list<AppInfo> apps = {App(L"b", L"p1", 5), App(L"B", L"p2", 7), App(L"a", L"p3", 5),
                             App(L"c", L"p4", 1), App(L"d", L"p5", 7)};
  apps.sort(CSortAppInfoBySize{});
  EXPECT_EQ(Packages(apps), (std::vector<std::wstring>{L"p4", L"p1", L"p3", L"p2", L"p5"}));
  apps.sort(CSortAppInfoBySize{true});
  EXPECT_EQ(Packages(apps), (std::vector<std::wstring>{L"p2", L"p5", L"p1", L"p3", L"p4"}));
}

TEST(Records, MediaSortsNewestFirst) {
  std::list<MediaItemInfo> items(3);
  plat::INT64 dates[] = {20, 30, 10};
  int i = 0;
  for (MediaItemInfo& item : items) {
    item.DateTaken = dates[i];
    // The id records the position before sorting, so dates 20, 30, 10 carry ids 0, 1, 2 and come
    // out as 1, 0, 2.
    item.OrigId = i++;
  }
  items.sort(CSortByDate{});
  std::vector<plat::INT64> ids;
  for (const MediaItemInfo& item : items) ids.push_back(item.OrigId);
  EXPECT_EQ(ids, (std::vector<plat::INT64>{1, 0, 2}));
}
