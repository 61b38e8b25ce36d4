// The test fixture's own folders and variables: what a test starts never reaches the person's
// adb server, and nothing of it outlives the test.
#include "platform/tests/support/scoped_user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/tests/support/wait_until.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "<unset>";
}

// Whether something listens on the loopback port (asked without adb, which would start one).
bool Listening(int port) {
  return RunShell("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "' 2>/dev/null");
}

TEST(ScopedUserFolders, StartsAdbServersOnAPortOfItsOwnAndEndsThem) {
  const std::string before = Variable("ADB_SERVER_SOCKET");
  int port = 0;
  {
    ScopedUserFolders folders;
    port = folders.adb_port();
    ASSERT_GT(port, 0);
    ASSERT_NE(port, 5037);
    EXPECT_EQ(Variable("ADB_SERVER_SOCKET"), "tcp:localhost:" + std::to_string(port));
    // A program of the test runs adb as the programs do: the server it starts is the test's.
    ASSERT_TRUE(RunShell("adb start-server >/dev/null 2>&1"));
    ASSERT_TRUE(Listening(port));
  }
  EXPECT_EQ(Variable("ADB_SERVER_SOCKET"), before);
  EXPECT_FALSE(Listening(port));
}

TEST(ScopedUserFolders, RestoresEveryVariableInReverseOrder) {
  setenv("QUIL_TEST_VALUE", "outer", 1);
  {
    ScopedUserFolders folders;
    folders.Set("QUIL_TEST_VALUE", "first");
    folders.Set("QUIL_TEST_VALUE", std::nullopt);
    folders.Set("QUIL_TEST_VALUE", "last");
    EXPECT_EQ(Variable("QUIL_TEST_VALUE"), "last");
  }
  EXPECT_EQ(Variable("QUIL_TEST_VALUE"), "outer");
  unsetenv("QUIL_TEST_VALUE");
}

}  // namespace
