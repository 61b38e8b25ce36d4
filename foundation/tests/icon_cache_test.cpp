// Tests of the app icon cache in the data folder.
#include "foundation/web/icon_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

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
  std::string Relative(const std::wstring& path) const {
    return fs::relative(plat::WideToUtf8(path), data_).string();
  }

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
  EXPECT_EQ(path, IconCachePath(url));
  EXPECT_EQ(Read(plat::WideToUtf8(path)), "PNGDATA");
  std::wstring found;
  EXPECT_TRUE(PicFileExists(url, &found));
  EXPECT_EQ(found, path);

  // A shorter body replaces the file whole.
  server_.SetReply("/icons/app.png", {200, "NEW"});
  ASSERT_TRUE(DownloadPicFile(url, path));
  EXPECT_EQ(Read(plat::WideToUtf8(path)), "NEW");

  for (const char* name : {"/icons/gone.png", "/icons/denied.png"}) {
    std::wstring kept = L"kept";
    EXPECT_FALSE(DownloadPicFile(Utf8ToWide(server_.Url(name)), kept)) << name;
    EXPECT_EQ(kept, L"kept");
  }
  EXPECT_EQ(AllFiles(), std::vector<std::string>{"a/b/data/" + Relative(path)});
}

// No text of an icon URL reaches its file's name: each URL gets a name of its own, plain and
// short, directly in "pic".
TEST_F(IconCacheTest, EveryIconUrlGetsAPlainShortNameOfItsOwnInThePicFolder) {
  const std::string hostile[] = {"/../../x",  "/x",       "/icons/..",   "/icons/",
                                 "/icons/.",  "/i.png?a=../../x",        "/i.png?a=..%2F..%2Fy",
                                 "/icons/..%5C..%5Cy",    "/i.png?n=%00%0A%2F", "/i/" + std::string(400, 'a') + ".png"};
  std::set<std::wstring> names;
  for (const std::string& target : hostile) {
    server_.SetReply(target, {200, "ICON " + target});
    const std::wstring url = Utf8ToWide(server_.Url(target));
    std::wstring path;
    ASSERT_TRUE(DownloadPicFile(url, path)) << target;
    EXPECT_TRUE(PicFileExists(url)) << target;
    const std::string name = fs::path(plat::WideToUtf8(path)).filename();
    EXPECT_EQ(fs::path(plat::WideToUtf8(path)).parent_path(), data_ / "pic") << target;
    EXPECT_EQ(name.size(), 32u) << target;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << target;
    EXPECT_EQ(Read(plat::WideToUtf8(path)), "ICON " + target);
    names.insert(path);
  }
  EXPECT_EQ(names.size(), std::size(hostile));
  EXPECT_EQ(AllFiles().size(), std::size(hostile));
  // Only web URLs have a copy.
  EXPECT_FALSE(PicFileExists(L"no-slash.png"));
  EXPECT_EQ(IconCachePath(L"file:///etc/passwd"), L"");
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
  const std::wstring cached = IconCachePath(url);
  EXPECT_EQ(GetIconImageAttr(url), kDefaultAttr);
  EXPECT_TRUE(server_.Requests().empty());
  std::wstring path;
  ASSERT_TRUE(DownloadPicFile(url, path));
  EXPECT_EQ(GetIconImageAttr(url), cached);
  EXPECT_EQ(GetIconImageAttr(cached), cached);
  // A path stored before icons were named by digest still shows its file.
  std::ofstream(data_ / "pic" / "fetched.png") << "OLD";
  EXPECT_EQ(GetIconImageAttr(Pic("fetched.png")), Pic("fetched.png"));
  // An empty copy is none.
  std::ofstream(plat::WideToUtf8(cached), std::ios::trunc);
  EXPECT_EQ(GetIconImageAttr(url), kDefaultAttr);
}
