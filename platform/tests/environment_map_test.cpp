// Every QUIL_ environment variable the programs, test programs and scripts read is named in the
// map for the next engineer (docs/ARCHITECTURE.md). This test reads the sources and the map and
// names each variable the map leaves out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// QUIL_ names in string literals that are not variables.
const std::set<std::string> kNotVariables = {"QUIL_SHADOW_WND"};  // a window class

const char* const kSourceFolders[] = {"platform", "ui",         "foundation", "devicelink", "services",
                                      "shell",    "media",      "installer",  "taskhelper", "tools",
                                      "scripts",  ".ci",        "cmake"};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The QUIL_ names that follow each occurrence of the lead ("\"QUIL_" finds string literals).
std::set<std::string> NamesAfter(const std::string& text, const std::string& lead) {
  std::set<std::string> names;
  const std::string::size_type skip = lead.size() - std::string("QUIL_").size();
  for (auto at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    std::string::size_type end = at + lead.size();
    while (end < text.size() && IsNameChar(text[end])) ++end;
    names.insert(text.substr(at + skip, end - at - skip));
  }
  return names;
}

enum class SourceKind { Program, Test, Script, Other };

SourceKind KindOf(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string extension = path.extension().string();
  if (extension == ".sh" || name == "run") return SourceKind::Script;
  if (extension != ".cpp" && extension != ".h") return SourceKind::Other;
  return name.size() > 9 && name.ends_with("_test.cpp") ? SourceKind::Test : SourceKind::Program;
}

// The variables a source reads: in programs, fixtures and benchmarks every QUIL_ string literal
// (a test sets variables for them); in a test only what it reads itself; in a script what it
// expands.
std::set<std::string> VariablesRead(const std::string& text, SourceKind kind) {
  std::set<std::string> names;
  switch (kind) {
    case SourceKind::Program:
      names = NamesAfter(text, "\"QUIL_");
      break;
    case SourceKind::Test:
      names = NamesAfter(text, "getenv(\"QUIL_");
      break;
    case SourceKind::Script:
      names = NamesAfter(text, "${QUIL_");
      names.merge(NamesAfter(text, "$QUIL_"));
      break;
    case SourceKind::Other:
      break;
  }
  for (const std::string& skipped : kNotVariables) names.erase(skipped);
  return names;
}

TEST(EnvironmentMap, FindsTheVariablesASourceReads) {
  const struct {
    const char* text;
    SourceKind kind;
    std::set<std::string> names;
  } cases[] = {
      {"plat::GetEnvironmentVariable(L\"QUIL_CA_FILE\", &value);", SourceKind::Program, {"QUIL_CA_FILE"}},
      {"const char* p = std::getenv(\"QUIL_NET_ROUTE\");", SourceKind::Program, {"QUIL_NET_ROUTE"}},
      {"env.Set(\"QUIL_TASK_POLL_MS\", \"20\"); env.Set(\"QUIL_FLOW_PAUSE_MS\", \"0\");",
       SourceKind::Program,
       {"QUIL_FLOW_PAUSE_MS", "QUIL_TASK_POLL_MS"}},
      {"return L\"QUIL_SHADOW_WND\";", SourceKind::Program, {}},
      {"#ifdef QUIL_TEST_HOOKS", SourceKind::Program, {}},
      // A test's own sample variables are not read by anyone else.
      {"setenv(\"QUIL_SAMPLE\", \"x\", 1);", SourceKind::Test, {}},
      {"const char* seed = std::getenv(\"QUIL_TEST_SEED\");", SourceKind::Test, {"QUIL_TEST_SEED"}},
      {"jobs=${QUIL_JOBS:-$(nproc)}\ncmake -DQUIL_TESTS=ON $QUIL_EXTRA", SourceKind::Script,
       {"QUIL_EXTRA", "QUIL_JOBS"}},
      {"\"QUIL_CA_FILE\"", SourceKind::Other, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(VariablesRead(c.text, c.kind), c.names) << c.text;
}

TEST(EnvironmentMap, TheMapNamesEveryVariableRead) {
  const fs::path root = QUIL_SOURCE_DIR;
  const std::string map = ReadAll(root / "docs" / "ARCHITECTURE.md");
  ASSERT_FALSE(map.empty());
  std::string missing;
  int found = 0;
  for (const char* folder : kSourceFolders) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      for (const std::string& name : VariablesRead(ReadAll(entry.path()), KindOf(entry.path()))) {
        ++found;
        if (map.find("`" + name + "`") == std::string::npos) {
          missing += name + " (" + fs::relative(entry.path(), root).string() + ")\n";
        }
      }
    }
  }
  EXPECT_GT(found, 20);
  EXPECT_TRUE(missing.empty()) << "variables read but not in docs/ARCHITECTURE.md:\n" << missing;
}

}  // namespace
