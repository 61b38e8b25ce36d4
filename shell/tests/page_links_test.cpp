// The wizard and the home page reach each other only through the frame (IPageFrame, its
// IConnectStatus and IWizardPage): neither page's files name the other's class or include its
// headers, so neither page's code can depend on the other's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The lines of a page folder's files that name one of the texts, "file:line: text" each.
std::string Mentions(const std::string& folder, const std::vector<std::string>& texts) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(fs::path(QUIL_SOURCE_DIR) / folder)) {
    std::ifstream file(entry.path());
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
      for (const std::string& text : texts) {
        if (line.find(text) == std::string::npos) continue;
        found += entry.path().filename().string() + ":" + std::to_string(number) + ": " + line + "\n";
        break;
      }
    }
  }
  return found;
}

TEST(PageLinks, TheWizardAndTheHomePageKnowEachOtherOnlyThroughTheFrame) {
  EXPECT_EQ(Mentions("shell/pages/home", {"shell/pages/wizard/", "CWizardUIDialog"}), "");
  EXPECT_EQ(Mentions("shell/pages/wizard", {"shell/pages/home/", "CHomePageUI"}), "");
}

}  // namespace
