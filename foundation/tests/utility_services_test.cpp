// Tests of CUtilityFuncs' checks and starts of the services program.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/support/test_env.h"
#include "foundation/utility/utility_funcs.h"

namespace {

// Checks CUtilityFuncs' product registry values and its download folder setting by writing a value
// and reading it back, inside a ScopedUserFolders made anew in each test.
TEST(ServicesUtility, ProductRegistryValue) {
  ScopedUserFolders environment;
  std::wstring value = L"untouched";
  // A missing value gives 0 and a stored one gives 1, so callers can tell absent from empty.
  EXPECT_EQ(CUtilityFuncs::ReadProductRegValue(L"ProxyApkVersion", &value), 0);
  ASSERT_TRUE(CUtilityFuncs::WriteProductRegString(L"ProxyApkVersion", L"2.0.7"));
  EXPECT_EQ(CUtilityFuncs::ReadProductRegValue(L"ProxyApkVersion", &value), 1);
  EXPECT_EQ(value, L"2.0.7");
}

TEST(ServicesUtility, DownloadFolderSettingRoundTrip) {
  ScopedUserFolders environment;
  std::wstring folder = L"untouched";
  CUtilityFuncs::GetDownloadFolderSetting(&folder);
  // With nothing stored, the getter empties the caller's string.
  EXPECT_EQ(folder, L"");
  EXPECT_NE(CUtilityFuncs::SetDownloadFolderSetting(L"/home/user/下载/apk/"), 0);
  CUtilityFuncs::GetDownloadFolderSetting(&folder);
  EXPECT_EQ(folder, L"/home/user/下载/apk/");
}

}  // namespace
