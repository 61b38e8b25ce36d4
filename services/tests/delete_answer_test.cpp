// Which files a media delete removed, read from the agent's answer as hostile text: only paths
// the command named count, each once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/adb/delete_answer.h"

namespace {

using Paths = std::vector<std::string>;

TEST(DeleteAnswer, CountsOnlyNamedPathsAndEachOnce) {
  const Paths requested = RequestedPaths(R"({"cmd":"delfile","path":["/sdcard/a.jpg","/sdcard/b.jpg","/sdcard/a.jpg"]})");
  // RequestedPaths keeps the command's order and its repeated a.jpg, so dropping the repeat is
  // left to DeletedPaths.
  ASSERT_EQ(requested, (Paths{"/sdcard/a.jpg", "/sdcard/b.jpg", "/sdcard/a.jpg"}));
  // Results follow the order of the request, not of the answer: b then a comes back as a then b.
  // Without a deleted list, rst_code 1 stands for the whole request and 0 for nothing. A result of
  // -1 voids even a list that names a requested path.
  const struct {
    const char* answer;
    Paths deleted;
  } cases[] = {
      {R"({"result":0,"deleted":["/sdcard/b.jpg","/sdcard/a.jpg"]})", {"/sdcard/a.jpg", "/sdcard/b.jpg"}},
      {R"({"result":0,"deleted":["/sdcard/b.jpg","/sdcard/b.jpg","/sdcard/other.jpg"]})", {"/sdcard/b.jpg"}},
      {R"({"result":0,"rst_code":1})", {"/sdcard/a.jpg", "/sdcard/b.jpg"}},
      {R"({"result":0,"rst_code":0})", {}},
      {R"({"result":-1,"deleted":["/sdcard/a.jpg"]})", {}},
      {R"({"result":0,"deleted":[1,2]})", {}},
      {R"({"result":0,"deleted":)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DeletedPaths(c.answer, requested), c.deleted) << c.answer;
}

// A path given as a bare string instead of an array names nothing either.
TEST(DeleteAnswer, ACommandThatDoesNotParseNamesNothing) {
  EXPECT_TRUE(RequestedPaths("{\"path\":[").empty());
  EXPECT_TRUE(RequestedPaths(R"({"path":"/sdcard/a.jpg"})").empty());
}

}  // namespace
