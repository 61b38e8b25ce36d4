// Tests of reading an APK's metadata through aapt.
#include "devicelink/adb/apk_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/code_page.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"

namespace {

// Builds a real APK with aapt into path.
bool MakeApk(const std::string& path, const std::string& package, int version_code,
             const std::string& label, const std::string& zh_label) {
  // The single quotes keep path and both labels one shell argument each, whatever blanks or
  // non-ASCII characters they hold, so these must contain no single quote themselves. The package
  // name goes in unquoted and must be one plain word.
  const std::string command = "bash '" + std::string(QUIL_SOURCE_DIR) + "/tools/apk/make_apk.sh' '" +
                              path + "' " + package + " " + std::to_string(version_code) +
                              " 1.0 '" + label + "' '" + zh_label + "' >/dev/null 2>&1";
  // The script's output is discarded, so a failed build shows only as false here; the tests
  // therefore assert on it before they read the APK.
  return std::system(command.c_str()) == 0;
}

// Two folders keep input and leftovers apart: the APKs under test lie in files_, while temporary
// copies go to temp_. If the APKs were built in temp_, TempIsEmpty could not tell them from a
// forgotten copy.
class ApkInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary copies go here, so the test sees that they are gone.
    folders_.Set("TMPDIR", temp_.path());
    folders_.Set("QUIL_PROGRAM_DIR", temp_.path());
  }
  bool TempIsEmpty() const { return std::filesystem::is_empty(temp_.path()); }

  TempFolder temp_;
  TempFolder files_;
  // Declared last and so destroyed first: the variables stop pointing into temp_ before that
  // folder goes away.
  ScopedUserFolders folders_;
};

TEST_F(ApkInfoTest, ReadsAnApkAtAPathWithBlanksAndNonAsciiThroughADeletedCopy) {
  std::filesystem::create_directories(files_ / "我的 应用");
  const std::string path = files_ / "我的 应用/a b.apk";
  ASSERT_TRUE(MakeApk(path, "com.quil.sample", 42, "Sample", "示例"));
  ApkInfo info;
  ASSERT_TRUE(GetApkInfo(plat::Utf8ToWide(path), &info));
  // The path reported is the one the caller gave, not that of the temporary copy.
  EXPECT_EQ(info.file_path, plat::Utf8ToWide(path));
  EXPECT_EQ(info.package_name, L"com.quil.sample");
  // The APK carries both "Sample" and "示例"; the Chinese label wins.
  EXPECT_EQ(info.label, L"示例");
  EXPECT_EQ(info.version_code, 42);
  EXPECT_EQ(info.version_name, L"1.0");
  EXPECT_EQ(info.min_sdk, 9);
  EXPECT_EQ(info.target_sdk, 28);
  EXPECT_EQ(info.size, std::filesystem::file_size(path));
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ApkInfoTest, TheLabelWithoutAChineseOneAndFilesThatAreNoApk) {
  const std::string plain = files_ / "plain.apk";
  ASSERT_TRUE(MakeApk(plain, "com.quil.plain", 3, "Plain Label", ""));
  ApkInfo info;
  ASSERT_TRUE(GetApkInfo(plat::Utf8ToWide(plain), &info));
  EXPECT_EQ(info.label, L"Plain Label");

  // The unnamed stream closes at the end of this statement, so the text is on disk before
  // GetApkInfo looks at it.
  std::ofstream(files_ / "text.apk") << "not a zip";
  EXPECT_FALSE(GetApkInfo(plat::Utf8ToWide(files_ / "text.apk"), &info));
  EXPECT_FALSE(GetApkInfo(plat::Utf8ToWide(files_ / "missing.apk"), &info));
  // A folder exists but is no file, and it must fail in the same way as a missing path.
  EXPECT_FALSE(GetApkInfo(plat::Utf8ToWide(files_.path()), &info));
  EXPECT_FALSE(GetApkInfo(L"", &info));
  // The failing calls have to clean up as well, including the one that got as far as a real file
  // with the wrong content.
  EXPECT_TRUE(TempIsEmpty());
}

TEST(BadgingTextTest, PicksTheFirstOccurrenceOfEachField) {
  struct Case {
    const wchar_t* text;
    const wchar_t* label;
    const wchar_t* version_code;
    const wchar_t* min_sdk;
  } cases[] = {
      {L"package: name='p' versionCode='7' versionName='1'\nsdkVersion:'9'\n"
       L"application-label-zh_CN:'中文'\napplication: label='Plain' icon='res/i.png'\n",
       L"中文", L"7", L"9"},
      {L"package: name='p' versionCode='8'\napplication-label-zh-CN:'简体'\napplication: label='Plain'\n",
       L"简体", L"8", L""},
      // No version code; the target line first does not hide the minimum.
      {L"package: name='p'\ntargetSdkVersion:'28'\nsdkVersion:'9'\napplication: label='Only'\n",
       L"Only", L"", L"9"},
  };
  for (const auto& c : cases) {
    // A new result for each text, so a field that the text lacks cannot pass with the value of the
    // case before.
    BadgingResult result;
    ParseBadgingText(c.text, &result);
    EXPECT_EQ(result.label, c.label) << c.text;
    EXPECT_EQ(result.version_code, c.version_code) << c.text;
    EXPECT_EQ(result.min_sdk, c.min_sdk) << c.text;
    EXPECT_EQ(result.package_name, L"p");
  }
}

}  // namespace
