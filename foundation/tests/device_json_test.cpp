// Tests of the device and driver-search JSON parsers.
#include <gtest/gtest.h>

#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

// Builds the phone record that both GetDeviceJson tests start from. Its strings carry characters
// that are special in JSON, so one record shows the three treatments: stripped from the
// manufacturer, escaped in the serial number, and cut off as a prefix from UsbCtrlName.
DeviceRecord Phone() {
  DeviceRecord record;
  USBDeviceInfo& info = record.Info;
  info.VendorID = 0x18D1;
  info.ProductID = 0x4EE7;
  info.ManufactureName = L"Goo\"gle%&'<[]{}>\\";
  info.ProductName = L"Pixel 手机";
  info.SerialNum = L"S\"N\\1";
  info.UsbCtrlName = L"\\\\.\\1-4";
  info.UsbPort = 0x1A2;
  info.PDAPlatform = 12;
  // Two interface rows are filled; the expected JSON lists just these two.
  info.InterfaceClass[0] = 6, info.InterfaceSubClass[0] = 1, info.InterfaceProtocol[0] = 1;
  info.InterfaceClass[1] = 0xFF, info.InterfaceSubClass[1] = 0x42, info.InterfaceProtocol[1] = 1;
  return record;
}

TEST(DeviceJson, WritesTheMembersInOrderAndReadsBack) {
  const std::wstring json = CUtilityFuncs::GetDeviceJson(Phone());
  EXPECT_EQ(json,
            L"{\"DeviceID\":\"0x18D1_0x4EE7_0x1A2\",\"VendorID\":6353,\"ProductID\":20199,"
            L"\"ManufactureName\":\"Google>\\\\\",\"ProductName\":\"Pixel 手机\","
            L"\"SerialNum\":\"S\\\"N\\\\1\",\"UsbCtrlName\":\"1-4\","
            L"\"PDAPlatform\":\"Android_Unsupport\",\"GuideState\":13,\"UsbPort\":418,"
            L"\"InterfaceClasses\":[{\"InterfaceClass\":6, \"InterfaceSubClass\":1,"
            L"\"InterfaceProtocol\":1},{\"InterfaceClass\":255, \"InterfaceSubClass\":66,"
            L"\"InterfaceProtocol\":1}]}");

  // Reading back does not restore the record exactly: the stripped characters are gone for good,
  // while the escaped serial number returns unchanged.
  USBDeviceInfo read;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json), &read), 1);
  EXPECT_EQ(read.SerialNum, L"S\"N\\1");
  EXPECT_EQ(read.ManufactureName, L"Google>\\");
  EXPECT_EQ(read.ProductName, L"Pixel 手机");
  EXPECT_EQ(read.PDAPlatform, 3);  // "Android_Unsupport" reads back as Android
  EXPECT_EQ(read.InterfaceClass[1], 0xFF);
  EXPECT_EQ(read.InterfaceClass[2], 0);
}

TEST(DeviceJson, NoInterfaceTableAndHubWithoutPrefix) {
  DeviceRecord record = Phone();
  // A zero class in the first row drops the whole table, although the second row still holds 0xFF.
  record.Info.InterfaceClass[0] = 0;
  record.Info.UsbCtrlName = L"1-4";
  record.Info.PDAPlatform = 10;
  const std::wstring json = CUtilityFuncs::GetDeviceJson(record);
  EXPECT_NE(json.find(L"\"UsbCtrlName\":\"\","), std::wstring::npos);
  EXPECT_NE(json.find(L"\"PDAPlatform\":\"Unknown\","), std::wstring::npos);
  // The last 14 characters are exactly the UsbPort member and the closing brace, so nothing
  // follows the port.
  EXPECT_EQ(json.substr(json.size() - 14), L"\"UsbPort\":418}");
}

TEST(DeviceJson, StripJsonCharsRemovesExactlyNineCharacters) {
  EXPECT_EQ(CJsonUtility::StripJsonChars(L"a\"b%c&d'e<f[g]h{i}j>k\\l"), L"abcdefghij>k\\l");
}

// Zero and positive results count as success. Negative ones fail, and of those tried only -1 and
// -2 come with a reason; text that is no JSON object fails without one.
TEST(ReplyParsers, ResInfo) {
  const struct {
    const char* text;
    int result;
    const wchar_t* reason;
  } cases[] = {
      {R"({"result":0})", 1, L""},       {R"({"result":5})", 1, L""},
      {R"({"result":-2})", 0, L"proxy save file error"},
      {R"({"result":-1})", 0, L"json exception"},
      {R"({"result":-7})", 0, L""},      {R"({"other":1})", 0, L""},
      {"not json", 0, L""},              {"[1]", 0, L""},
  };
  for (const auto& c : cases) {
    std::wstring reason;
    EXPECT_EQ(CJsonUtility::ParseResInfo(c.text, &reason), c.result) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
  }
}

TEST(ReplyParsers, MobilePictureInfo) {
  MobilePictureInfo picture;
  EXPECT_EQ(CJsonUtility::ParseMobilePictureInfo(
                R"({"imgWidth":320,"imgHeight":640,"imgTopMargin":12,"imgUrl":"http://h/p.png","mobileShowName":"X"})",
                &picture),
            1);
  EXPECT_EQ(picture.Width, 320);
  EXPECT_EQ(picture.TopMargin, 12);
  EXPECT_EQ(picture.PictureUrl, L"http://h/p.png");

  MobilePictureInfo partial;
  // Without mobileShowName the parse fails.
  EXPECT_EQ(CJsonUtility::ParseMobilePictureInfo(R"({"imgWidth":1,"imgHeight":2,"imgTopMargin":3,"imgUrl":"u"})", &partial), 0);
  EXPECT_EQ(partial.PictureUrl, L"u");  // what was read stays
  EXPECT_EQ(CJsonUtility::ParseMobilePictureInfo("NULL", &partial), 0);
}

}  // namespace
