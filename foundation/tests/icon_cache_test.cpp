// Tests of the app icon cache in the data folder.
#include "foundation/web/icon_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/code_page.h"
#include "support/test_web_server.h"

namespace fs = std::filesystem;
using plat::Utf8ToWide;

namespace {

const std::wstring kDefaultAttr = L"res='167' restype='PNG'";

// A data folder of the test's own, below a parent that nothing may be written to.
class IconCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/icon_cache_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    data_ = top_ / "a" / "b" / "data";
    fs::create_directories(data_);
    setenv("QUIL_APPDATA", data_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUIL_APPDATA");
    fs::remove_all(top_);
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::wstring Pic(const std::string& name) const { return Utf8ToWide((data_ / "pic" / name).string()); }

  // Every file below the test's top folder, relative to it.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top_)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), top_).string());
    }
    return files;
  }

  fs::path top_;
  fs::path data_;
  TestWebServer server_;
};

}  // namespace

TEST_F(IconCacheTest, FileSizeOfFilesOnly) {
  std::ofstream(top_ / "five") << "12345";
  EXPECT_EQ(GetFileSize32(Utf8ToWide((top_ / "five").string())), 5u);
  EXPECT_EQ(GetFileSize32(Utf8ToWide(top_.string())), 0u);
  EXPECT_EQ(GetFileSize32(Utf8ToWide((top_ / "missing").string())), 0u);
  EXPECT_EQ(GetFileSize32(L""), 0u);
}

TEST_F(IconCacheTest, DownloadWritesTheBodyOfASuccessOnly) {
  server_.SetReply("/icons/app.png", {200, "PNGDATA"});
  server_.SetReply("/icons/gone.png", {404, "not here"});
  server_.SetReply("/icons/denied.png", {401, "denied"});
  const std::wstring url = Utf8ToWide(server_.Url("/icons/app.png"));
  EXPECT_FALSE(PicFileExists(url));

  std::wstring path;
  ASSERT_TRUE(DownloadPicFile(url, path));
  EXPECT_EQ(path, Pic("app.png"));
  EXPECT_EQ(Read(data_ / "pic" / "app.png"), "PNGDATA");
  std::wstring found;
  EXPECT_TRUE(PicFileExists(url, &found));
  EXPECT_EQ(found, path);

  // A shorter body replaces the file whole.
  server_.SetReply("/icons/app.png", {200, "NEW"});
  ASSERT_TRUE(DownloadPicFile(url, path));
  EXPECT_EQ(Read(data_ / "pic" / "app.png"), "NEW");

  for (const char* name : {"/icons/gone.png", "/icons/denied.png"}) {
    std::wstring kept = L"kept";
    EXPECT_FALSE(DownloadPicFile(Utf8ToWide(server_.Url(name)), kept)) << name;
    EXPECT_EQ(kept, L"kept");
  }
  EXPECT_EQ(AllFiles(), std::vector<std::string>{"a/b/data/pic/app.png"});
}

TEST_F(IconCacheTest, NamesFromTheWebStayInThePicFolder) {
  for (const char* path : {"/../../x", "/x", "/icons/..", "/icons/", "/icons/.", "/icons/..%5C..%5Cy"}) {
    server_.SetReply(path, {200, "EVIL"});
  }
  // "../../x" is the name "x" inside the folder.
  std::wstring path;
  ASSERT_TRUE(DownloadPicFile(Utf8ToWide(server_.Url("/../../x")), path));
  EXPECT_EQ(path, Pic("x"));
  const std::string refused[] = {"/icons/..", "/icons/", "/icons/.", "/icons/..\\..\\y", "/icons/a\nb"};
  for (const std::string& name : refused) {
    const std::wstring url = Utf8ToWide(server_.Url(name));
    EXPECT_FALSE(PicFileExists(url)) << name;
    EXPECT_FALSE(DownloadPicFile(url, path)) << name;
  }
  EXPECT_FALSE(PicFileExists(L"no-slash.png"));
  EXPECT_EQ(AllFiles(), std::vector<std::string>{"a/b/data/pic/x"});
}

TEST_F(IconCacheTest, IconAttributeShowsOnlyCachedCopiesAndNeverFetches) {
  EXPECT_EQ(GetIconImageAttr(L""), kDefaultAttr);
  // A local file outside the cache is never shown, whatever a page names.
  std::ofstream(top_ / "local.png") << "L";
  EXPECT_EQ(GetIconImageAttr(Utf8ToWide((top_ / "local.png").string())), kDefaultAttr);
  EXPECT_EQ(GetIconImageAttr(Pic("../../../../local.png")), kDefaultAttr);
  EXPECT_EQ(GetIconImageAttr(L"ftp://host/x.png"), kDefaultAttr);
  EXPECT_EQ(IconCachePath(L"ftp://host/x.png"), L"");
  EXPECT_EQ(IconCachePath(L"/etc/x.png"), L"");

  server_.SetReply("/i/fetched.png", {200, "ICON"});
  const std::wstring url = Utf8ToWide(server_.Url("/i/fetched.png"));
  EXPECT_EQ(IconCachePath(url), Pic("fetched.png"));
  EXPECT_EQ(GetIconImageAttr(url), kDefaultAttr);
  EXPECT_TRUE(server_.Requests().empty());
  std::wstring path;
  ASSERT_TRUE(DownloadPicFile(url, path));
  EXPECT_EQ(GetIconImageAttr(url), Pic("fetched.png"));
  EXPECT_EQ(GetIconImageAttr(Pic("fetched.png")), Pic("fetched.png"));
  // An empty copy is none.
  std::ofstream(data_ / "pic" / "fetched.png", std::ios::trunc);
  EXPECT_EQ(GetIconImageAttr(url), kDefaultAttr);
}
