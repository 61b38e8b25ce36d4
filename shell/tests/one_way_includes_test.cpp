// Classes that talk both ways reach each other through small interfaces, so their files include
// in one direction only. For each pair, no file of one side reaches the other side's header,
// directly or through the project's own headers.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/support/source_text.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QUIL_SOURCE_DIR;

// The project headers a file includes, in the order written.
std::vector<std::string> IncludesOf(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return QuotedIncludes(text.str());
}

// The shortest way file reaches header through the project's headers ("a -> b -> header"), or
// empty.
std::string IncludePath(const std::string& file, const std::string& header) {
  std::map<std::string, std::string> reached_from{{file, ""}};
  std::deque<std::string> next{file};
  while (!next.empty()) {
    const std::string current = next.front();
    next.pop_front();
    for (const std::string& included : IncludesOf(kSource / current)) {
      if (reached_from.count(included) || !fs::exists(kSource / included)) continue;
      reached_from[included] = current;
      if (included == header) {
        std::string path = included;
        for (std::string at = current; !at.empty(); at = reached_from[at]) path = at + " -> " + path;
        return path;
      }
      next.push_back(included);
    }
  }
  return "";
}

// The sources of a side: single files, or every .h and .cpp of a folder ("folder/").
std::vector<std::string> Files(const std::vector<std::string>& entries) {
  std::vector<std::string> files;
  for (const std::string& entry : entries) {
    if (entry.back() != '/') {
      files.push_back(entry);
      continue;
    }
    std::set<std::string> sorted;
    for (const auto& item : fs::directory_iterator(kSource / entry)) {
      const std::string ext = item.path().extension().string();
      if (ext == ".h" || ext == ".cpp") sorted.insert(entry + item.path().filename().string());
    }
    files.insert(files.end(), sorted.begin(), sorted.end());
  }
  return files;
}

struct OneWay {
  const char* name;
  std::vector<std::string> side;     // files that must not reach the headers
  std::vector<std::string> headers;  // the other side's headers
};

TEST(OneWayIncludes, NoSideReachesTheHeaderOfTheClassItReportsTo) {
  const OneWay pairs[] = {
      {"media pages -> media manager",
       {"media/pages/", "media/picture/", "media/video/", "media/tile/"},
       {"media/manager/media_manager.h"}},
      {"media manager -> media pages",
       {"media/manager/media_manager.h", "media/manager/media_manager.cpp"},
       {"media/pages/music_page.h", "media/picture/picture_page.h", "media/video/video_page.h",
        "media/tile/tile_grid_page.h"}},
      {"recommend dialog -> its host",
       {"shell/pages/recommend/recommend_app_dlg.h", "shell/pages/recommend/recommend_app_dlg.cpp"},
       {"shell/pages/recommend/recommend_app_host.h"}},
      {"home page -> wizard", {"shell/pages/home/"}, {"shell/pages/wizard/wizard_ui_dialog.h"}},
      {"wizard -> home page", {"shell/pages/wizard/"}, {"shell/pages/home/home_page_ui.h"}},
      {"task helpers -> task manager",
       {"services/tasks/app_download_manager.h", "services/tasks/app_download_manager.cpp",
        "services/tasks/app_operator_manager.h", "services/tasks/app_operator_manager.cpp"},
       {"services/tasks/app_task_manager.h"}},
  };
  for (const OneWay& pair : pairs) {
    const std::vector<std::string> files = Files(pair.side);
    ASSERT_FALSE(files.empty()) << pair.name;
    for (const std::string& file : files) {
      ASSERT_TRUE(fs::exists(kSource / file)) << pair.name << ": " << file;
      for (const std::string& header : pair.headers) {
        ASSERT_TRUE(fs::exists(kSource / header)) << pair.name << ": " << header;
        EXPECT_EQ(IncludePath(file, header), "") << pair.name;
      }
    }
  }
}

// The scan itself: a header reached only through another header is found, with its path.
TEST(OneWayIncludes, FindsAHeaderReachedThroughAnother) {
  EXPECT_EQ(IncludePath("media/manager/media_manager.cpp", "media/manager/media_store.h"),
            "media/manager/media_manager.cpp -> media/manager/media_manager.h -> media/manager/media_store.h");
  EXPECT_EQ(IncludePath("media/manager/media_store.h", "media/manager/media_manager.h"), "");
}

}  // namespace
