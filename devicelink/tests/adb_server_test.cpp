// Server start and stop and the port owner's end, against a real Debian adb server on a free
// port (no phone needed).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_server_address.h"
#include "platform/net/socket.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/thread/thread.h"

namespace {

plat::WORD FreePort() {
  plat::WORD port = 0;
  const plat::SOCKET listener = plat::ListenTcp(0, &port);
  plat::closesocket(listener);
  return port;
}

// Waits until the port's owner is (or is not) there.
bool WaitForOwner(bool wanted) {
  for (int i = 0; i < 500; ++i) {
    if ((CAdbExecutor::FindAdbPortOwnerPid() != 0) == wanted) return true;
    plat::Sleep(10);
  }
  return false;
}

TEST(AdbServerAddressTest, FollowsAdbsOwnRule) {
  const struct {
    const char* socket;  // nullptr: unset
    const char* port;
    const char* host;
    plat::WORD expected;
  } cases[] = {
      {nullptr, nullptr, "127.0.0.1", 5037},
      {nullptr, "6001", "127.0.0.1", 6001},
      {"tcp:localhost:6002", "6001", "127.0.0.1", 6002},
      {"tcp:6003", nullptr, "127.0.0.1", 6003},
      {"tcp:10.0.0.2:6004", nullptr, "10.0.0.2", 6004},
      {"tcp:localhost:notaport", "6005", "127.0.0.1", 6005},
      {nullptr, "99999", "127.0.0.1", 5037},
  };
  for (const auto& c : cases) {
    c.socket ? setenv("ADB_SERVER_SOCKET", c.socket, 1) : unsetenv("ADB_SERVER_SOCKET");
    c.port ? setenv("ANDROID_ADB_SERVER_PORT", c.port, 1) : unsetenv("ANDROID_ADB_SERVER_PORT");
    const AdbServerAddress address = GetAdbServerAddress();
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.expected);
  }
  unsetenv("ADB_SERVER_SOCKET");
  unsetenv("ANDROID_ADB_SERVER_PORT");
}

TEST(AdbServerTest, StartsStopsAndEndsARealServer) {
  // The real server keeps its keys in the home folder: a private one.
  ScopedUserFolders folder;
  setenv("ADB_SERVER_SOCKET", ("tcp:localhost:" + std::to_string(FreePort())).c_str(), 1);
  CAdbExecutor executor;
  ASSERT_EQ(CAdbExecutor::FindAdbPortOwnerPid(), 0u);
  // The started flag is process-wide: begin with it clear (nothing listens yet).
  executor.KillServer();

  EXPECT_TRUE(executor.StartServer());
  ASSERT_TRUE(WaitForOwner(true));
  EXPECT_TRUE(executor.KillServer());
  EXPECT_TRUE(WaitForOwner(false));

  EXPECT_TRUE(executor.StartServer());
  ASSERT_TRUE(WaitForOwner(true));
  std::wstring name;
  EXPECT_TRUE(executor.KillPortOwner(&name));
  EXPECT_TRUE(name == L"adb" || name == L"kvadb");
  EXPECT_EQ(CAdbExecutor::FindAdbPortOwnerPid(), 0u);
  // Nobody left on the port.
  EXPECT_FALSE(executor.KillPortOwner(&name));
}

}  // namespace
