// The silent installer reads a real APK (built with aapt) and queues one install request with
// the package in tag 257 and the label in tag 253; an unreadable APK queues nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "devicelink/adb/silent_installer.h"
#include "devicelink/tests/support/phone_sim.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/base/code_page.h"

namespace {

// A global, because the sink is a plain function pointer and Capture is handed nothing else to
// store into.
std::vector<std::pair<int, std::string>> g_queued;

void Capture(int code, const void* bytes, int length) {
  g_queued.emplace_back(code, std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)));
}

// Parse has to run before a field is asked for. Each call parses the message afresh, so the checks
// do not depend on their order.
std::string FieldOf(const std::string& message, std::uint32_t tag) {
  CTaggedMsgParser parser(message.data(), static_cast<std::uint32_t>(message.size()));
  parser.Parse();
  return CTaggedMsgParser::GetFieldString(&parser, static_cast<std::uint16_t>(tag));
}

TEST(SilentInstallerTest, QueuesPackageAndLabelOfTheApk) {
  ScopedUserFolders folder;
  const std::string apk = BuildTestApk(folder, "store.apk", "com.wendal.appcenter", "702876", "7.2.8");
  ASSERT_FALSE(apk.empty());
  g_queued.clear();
  CSilentInstaller::SetRequestSink(&Capture);
  CSilentInstaller* installer = CSilentInstaller::GetInstance();
  ASSERT_TRUE(installer->Install(plat::Utf8ToWide(apk)));
  // Has to stop the test when it fails, as the next lines read g_queued[0].
  ASSERT_EQ(g_queued.size(), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(g_queued[0].first), kMsgInstallStoreApp);
  const std::string& message = g_queued[0].second;
  EXPECT_EQ(FieldOf(message, kTagInstallFlag), "0");
  EXPECT_EQ(FieldOf(message, kTagApkPath), apk);
  EXPECT_EQ(FieldOf(message, kTagPackageName), "com.wendal.appcenter");
  EXPECT_EQ(FieldOf(message, kTagAppName), "Label");
  EXPECT_EQ(FieldOf(message, kTagStoreVersionCode), "702876");

  // The unnamed stream closes at the end of this statement, so the text is written out before
  // Install gets the path.
  std::ofstream(folder / "broken.apk") << "not an apk";
  EXPECT_FALSE(installer->Install(folder.wide("broken.apk")));
  // Still the one request from the good APK: the failed call added none.
  EXPECT_EQ(g_queued.size(), 1u);
  CSilentInstaller::SetRequestSink(nullptr);
}

}  // namespace
