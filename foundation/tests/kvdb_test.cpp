// The shipped kv.db as the sqlcipher tool sees it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "foundation/tests/support/sqlcipher_tool.h"

namespace {

// Feeds SQL scripts to the sqlcipher tool against the kv.db beside the test binaries and judges
// the text it prints. The one-parameter RunSqlcipher fixes the database path, so a script has to
// begin with kKeyPragma if it is to read anything. One test rebuilds the schema from tagged output
// lines, one compares the whole output, and the last expects an error text because the key is
// absent or wrong.
const std::string kShipped = std::string(QUIL_TEST_BIN_DIR) + "/kv.db";
const std::string kKeyPragma = kSqlcipherKeyPragma;

// The leading :: is needed: this function hides the global two-parameter one, so an unqualified
// call would not compile.
std::string RunSqlcipher(const std::string& statements) {
  return ::RunSqlcipher(kShipped, statements);
}

TEST(ShippedKvDb, OpensWithTheKeyAndHasEveryTableAndColumn) {
  const std::map<std::string, std::set<std::string>> expected = {
      {"DBInfo", {"DBVersion", "DBSubVersion"}},
      {"PhoneHistoryData", {"vid", "pid", "SN", "ProductName", "StdModel", "OS", "FramePath"}},
      {"UnknownPids", {"vid", "pid", "OS"}},
      {"Vendors",
       {"vid", "VName", "Comment", "bSymbian", "bAndroid", "bWinMobile", "bWinPhone", "vnum"}},
      {"sPDAInfo",
       {"vid", "pid", "ProductName", "OS", "SpeDes", "StdModel", "Screen", "Vnum"}},
      {"NonIntelligentKey", {"Keys"}},
      {"SpecialDriver", {"vid", "pid"}},
      {"AppDownloadHistory",
       {"DeviceID", "AppID", "PackageName", "AppName", "Version", "AppURL", "TotalSize",
        "DownloadSize", "DownloadRate", "SavePath", "IconPath", "Status", "InstallChannel",
        "AddTime", "EndTime", "flags"}},
  };
  std::string statements = kKeyPragma +
                           "SELECT 'T|' || name FROM sqlite_master WHERE type='table';";
  for (const auto& [table, columns] : expected) {
    // SQL level 3.15 has no pragma_table_info(): a marker line, then "cid|name|type|...".
    statements += "SELECT 'C|" + table + "';PRAGMA table_info(" + table + ");";
  }
  const std::string output = RunSqlcipher(statements);

  std::set<std::string> tables;
  std::map<std::string, std::set<std::string>> columns;
  std::string table;
  size_t start = 0;
  // Handles lines that end in a newline; trailing text without one is dropped.
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    if (line.rfind("T|", 0) == 0) {
      tables.insert(line.substr(2));
    } else if (line.rfind("C|", 0) == 0) {
      // Column rows don't name their table, so this name applies to the rows up to the next "C|"
      // line.
      table = line.substr(2);
    } else if (!table.empty()) {
      // For "0|vid|INTEGER", first is 1 and second is 5, so substr(2, 3) gives "vid".
      const size_t first = line.find('|');
      const size_t second = line.find('|', first + 1);
      columns[table].insert(line.substr(first + 1, second - first - 1));
    }
  }
  for (const auto& [name, table_columns] : expected) {
    EXPECT_TRUE(tables.count(name)) << name << "\n" << output;
    // Comparing whole sets makes an extra column fail as well as a missing one; column order
    // doesn't matter.
    EXPECT_EQ(columns[name], table_columns) << name;
  }
  EXPECT_FALSE(tables.count("PingbackInfo")) << "the programs create PingbackInfo themselves";
}

TEST(ShippedKvDb, CarriesVersionAndReferenceData) {
  const std::string output = RunSqlcipher(
      kKeyPragma +
      "SELECT DBVersion || '.' || DBSubVersion FROM DBInfo;"
      "SELECT VName || '|' || Comment FROM Vendors WHERE vid = 4817 AND bAndroid = 1;"
      "SELECT count(*) > 10 FROM sPDAInfo WHERE OS = 'Android';"
      "SELECT count(*) > 0 FROM NonIntelligentKey;"
      "SELECT count(*) > 0 FROM SpecialDriver;");
  // Comparisons print 1 when true, so reference rows may be added without changing this text.
  EXPECT_EQ(output, "1.0\nHuawei Technologies Co., Ltd.|华为\n1\n1\n1\n");
}

TEST(ShippedKvDb, CannotBeReadWithoutTheKey) {
  const std::string output = RunSqlcipher("SELECT count(*) FROM Vendors;");
  EXPECT_NE(output.find("file is encrypted or is not a database"), std::string::npos) << output;
  // Setting a wrong key reports nothing by itself; the SELECT forces the first page read, where it
  // shows.
  const std::string wrong_key = RunSqlcipher("PRAGMA key='wrong';SELECT count(*) FROM Vendors;");
  EXPECT_NE(wrong_key.find("file is encrypted or is not a database"), std::string::npos)
      << wrong_key;
}

}  // namespace
