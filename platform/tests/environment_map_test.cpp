// The map for the next engineer (docs/ARCHITECTURE.md) names every QUIL_ environment variable
// the programs, test programs and scripts read, each once, beside files that really read it.
// This test reads the sources and the map and names what the map gets wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/support/scoped_user_folders.h"

namespace {

namespace fs = std::filesystem;

// QUIL_ names in string literals that are not variables.
const std::set<std::string> kNotVariables = {"QUIL_SHADOW_WND"};  // a window class

const char* const kSourceFolders[] = {"platform", "ui",         "foundation", "devicelink", "services",
                                      "shell",    "media",      "installer",  "taskhelper", "tools",
                                      "scripts",  ".ci",        "cmake"};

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

// One row of the map's variable tables: the variables it names and the files it says read them.
struct MapRow {
  std::vector<std::string> variables;
  std::vector<std::string> readers;
};

// The backquoted words of one table cell.
std::vector<std::string> QuotedIn(const std::string& cell) {
  std::vector<std::string> words;
  for (auto open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
    const auto close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    words.push_back(cell.substr(open + 1, close - open - 1));
    open = close;
  }
  return words;
}

// The rows of the tables under "## Environment variables" whose first cell names variables.
std::vector<MapRow> VariableRows(const std::string& map) {
  std::vector<MapRow> rows;
  const auto section = map.find("## Environment variables");
  if (section == std::string::npos) return rows;
  const auto end = map.find("\n## ", section + 1);
  std::istringstream lines(map.substr(section, end == std::string::npos ? std::string::npos : end - section));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("| `QUIL_")) continue;
    const auto first = line.find('|', 1);
    const auto second = first == std::string::npos ? first : line.find('|', first + 1);
    if (second == std::string::npos) continue;
    rows.push_back({QuotedIn(line.substr(1, first - 1)), QuotedIn(line.substr(first + 1, second - first - 1))});
  }
  return rows;
}

// What is wrong with the map's variable rows, one line each: a variable listed twice, a file
// named as a reader that is not there or reads none of its row's variables, a variable of a row
// that none of its readers reads. read_file gives a file's text by its path in the repository
// (empty when it is not there).
template <typename ReadFile>
std::string MapRowFaults(const std::vector<MapRow>& rows, ReadFile read_file) {
  std::string faults;
  std::set<std::string> listed;
  for (const MapRow& row : rows) {
    std::set<std::string> read_by_row;
    for (const std::string& reader : row.readers) {
      const std::string text = read_file(reader);
      if (text.empty()) {
        faults += reader + ": named as a reader but not there\n";
        continue;
      }
      const std::set<std::string> read = VariablesRead(text, KindOf(fs::path(reader)));
      bool reads_one = false;
      for (const std::string& variable : row.variables) reads_one = read.contains(variable) || reads_one;
      if (!reads_one) faults += reader + ": reads none of its row's variables\n";
      read_by_row.insert(read.begin(), read.end());
    }
    for (const std::string& variable : row.variables) {
      if (!listed.insert(variable).second) faults += variable + ": listed twice\n";
      if (!read_by_row.contains(variable)) faults += variable + ": none of its readers reads it\n";
    }
  }
  return faults;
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

TEST(EnvironmentMap, FindsTheFaultsOfTheMapsRows) {
  const std::map<std::string, std::string> files = {
      {"a/reader.cpp", "getenv(\"QUIL_ONE\"); getenv(\"QUIL_TWO\");"},
      {"b/other.cpp", "getenv(\"QUIL_THREE\");"},
      {"scripts/x.sh", "echo ${QUIL_FOUR}"},
  };
  const auto read = [&](const std::string& path) {
    const auto found = files.find(path);
    return found == files.end() ? std::string() : found->second;
  };
  const struct {
    const char* map;
    const char* faults;
  } cases[] = {
      {"## Environment variables\n| `QUIL_ONE`, `QUIL_TWO` | `a/reader.cpp` | x |\n"
       "| `QUIL_FOUR` | `scripts/x.sh` | y |\n",
       ""},
      {"## Environment variables\n| `QUIL_ONE` | `a/reader.cpp` | x |\n| `QUIL_ONE` | `a/reader.cpp` | again |\n",
       "QUIL_ONE: listed twice\n"},
      {"## Environment variables\n| `QUIL_ONE` | `a/reader.cpp`, `b/other.cpp` | x |\n",
       "b/other.cpp: reads none of its row's variables\n"},
      {"## Environment variables\n| `QUIL_THREE` | `a/gone.cpp` | x |\n",
       "a/gone.cpp: named as a reader but not there\nQUIL_THREE: none of its readers reads it\n"},
      // Rows of other sections are not the variable tables.
      {"## Glossary\n| `QUIL_ONE` | `b/other.cpp` | x |\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MapRowFaults(VariableRows(c.map), read), c.faults) << c.map;
}

TEST(EnvironmentMap, EveryRowNamesItsVariablesOnceAndFilesThatReadThem) {
  const fs::path root = QUIL_SOURCE_DIR;
  const std::vector<MapRow> rows = VariableRows(ReadFileText((root / "docs" / "ARCHITECTURE.md").string()));
  EXPECT_GT(rows.size(), 20u);
  const auto read = [&](const std::string& path) {
    return fs::is_regular_file(root / path) ? ReadFileText((root / path).string()) : std::string();
  };
  const std::string faults = MapRowFaults(rows, read);
  EXPECT_TRUE(faults.empty()) << "docs/ARCHITECTURE.md's variable tables:\n" << faults;
}

TEST(EnvironmentMap, TheMapNamesEveryVariableRead) {
  const fs::path root = QUIL_SOURCE_DIR;
  const std::string map = ReadFileText((root / "docs" / "ARCHITECTURE.md").string());
  ASSERT_FALSE(map.empty());
  std::string missing;
  int found = 0;
  for (const char* folder : kSourceFolders) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      for (const std::string& name : VariablesRead(ReadFileText(entry.path().string()), KindOf(entry.path()))) {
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
