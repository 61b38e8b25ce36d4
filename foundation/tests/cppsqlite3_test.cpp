// Tests of the class layer over SQLCipher.
#include "foundation/database/cppsqlite3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

// Opens a database in a randomly named folder for each test, so that tests running side by side do
// not share a file. Table t has integer, text and real columns for the typed getters.
class CppSQLite3Test : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("cppsqlite3-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    db_.open((folder_ / "test.db").c_str());
    db_.execDML("CREATE TABLE t (id INTEGER, name TEXT, rate REAL, big INTEGER);");
  }
  void TearDown() override {
    // The database is closed before its folder is removed, so no open connection is left on a
    // deleted file.
    db_.close();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  CppSQLite3DB db_;
};

// Returns the text of the wrapper's exception, or "no exception" so that a missing throw shows up
// in the failed comparison. The text is copied into the result before the exception holding it is
// destroyed.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CppSQLite3Exception& error) {
    return error.errorMessage();
  }
  return "no exception";
}

TEST_F(CppSQLite3Test, TypedGettersAndNulls) {
  // 9000000000 is above 2147483647, the largest 32-bit signed value, so it comes back intact only
  // through the 64-bit getter.
  EXPECT_EQ(db_.execDML("INSERT INTO t VALUES (7, 'seven', 1.5, 9000000000);"), 1);
  EXPECT_EQ(db_.execDML("INSERT INTO t VALUES (NULL, NULL, NULL, NULL);"), 1);

  // SQLite sorts NULL below every other value, so descending order puts the row of nulls second.
  CppSQLite3Query query = db_.execQuery(L"SELECT * FROM t ORDER BY id DESC;");
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(query.getIntField(L"id"), 7);
  EXPECT_EQ(query.getStringField(L"name"), L"seven");
  EXPECT_DOUBLE_EQ(query.getFloatField(L"rate"), 1.5);
  EXPECT_EQ(query.getInt64Field(L"big"), 9000000000LL);
  query.nextRow();
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(query.getIntField(L"id"), 0);
  EXPECT_EQ(query.getInt64Field(L"big"), 0);
  EXPECT_EQ(query.getStringField(L"name"), L"");
  // The second argument is what a NULL yields; -2.0 cannot be mistaken for a NULL read as zero.
  EXPECT_DOUBLE_EQ(query.getFloatField(L"rate", -2.0), -2.0);
  query.nextRow();
  EXPECT_TRUE(query.eof());
}

TEST_F(CppSQLite3Test, WrapperErrorsAreCode1000WithTheirText) {
  db_.execDML("INSERT INTO t (id) VALUES (1);");
  CppSQLite3Query query = db_.execQuery("SELECT id FROM t;");
  // Field names are matched with case, unlike column names in SQL: the column is "id", so "ID" is
  // refused.
  EXPECT_EQ(MessageOf([&] { query.getIntField(L"ID"); }),
            "CPPSQLITE_ERROR[1000]: Invalid field name requested");
  // The query has one column, so index 1 is the first one out of range.
  EXPECT_EQ(MessageOf([&] { query.fieldDataType(1); }),
            "CPPSQLITE_ERROR[1000]: Invalid field index requested");

  CppSQLite3Query empty;
  EXPECT_EQ(MessageOf([&] { empty.eof(); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");

  CppSQLite3DB closed;
  closed.close();
  // The second close shows that closing a closed database raises nothing.
  closed.close();
  EXPECT_EQ(MessageOf([&] { closed.execQuery("SELECT 1;"); }),
            "CPPSQLITE_ERROR[1000]: Database not open");
}

TEST_F(CppSQLite3Test, SqliteErrorsCarryCodeAndText) {
  try {
    db_.execQuery("SELECT nothing FROM missing;");
    FAIL();
  } catch (const CppSQLite3Exception& error) {
    EXPECT_EQ(error.errorCode(), SQLITE_ERROR);
    EXPECT_EQ(std::string(error.errorMessage()), "SQLITE_ERROR[1]: no such table: missing");
    // The copy must carry the text as well, and both objects are destroyed at the end of this
    // handler.
    const CppSQLite3Exception copy(error);
    EXPECT_STREQ(copy.errorMessage(), error.errorMessage());
  }
  EXPECT_EQ(MessageOf([&] { db_.execDML("INSERT INTO missing VALUES (1);"); }),
            "SQLITE_ERROR[1]: no such table: missing");
}

// Codes without a name, such as 26, fall back to UNKNOWN_ERROR. Extended codes are not reduced to
// their base: SQLITE_BUSY_SNAPSHOT is 5 + 2 * 256 = 517 and does not read as SQLITE_BUSY.
TEST(CppSQLite3Exception, CodeNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "SQLITE_OK"},      {5, "SQLITE_BUSY"},          {23, "SQLITE_AUTH"},
               {25, "SQLITE_RANGE"},  {26, "UNKNOWN_ERROR"},       {99, "UNKNOWN_ERROR"},
               {100, "SQLITE_ROW"},   {101, "SQLITE_DONE"},        {1000, "CPPSQLITE_ERROR"},
               {-1, "UNKNOWN_ERROR"}, {SQLITE_BUSY_SNAPSHOT, "UNKNOWN_ERROR"}};
  for (const auto& item : cases) {
    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(item.code), item.name) << item.code;
  }
  EXPECT_STREQ(CppSQLite3Exception(26, nullptr).errorMessage(), "UNKNOWN_ERROR[26]: ");
}

TEST_F(CppSQLite3Test, EmptyResultIsAtItsEndAtOnce) {
  CppSQLite3Query query = db_.execQuery("SELECT * FROM t;");
  EXPECT_TRUE(query.eof());
  // The column count comes from the compiled statement, so it is there without a row.
  EXPECT_EQ(query.numFields(), 4);
}

TEST_F(CppSQLite3Test, BoundTextsKeepQuotesAndAreNotSql) {
  // One statement serves all three inserts, so execDML has to leave it reset; SQLite refuses to
  // bind to a statement still in the middle of a run.
  CppSQLite3Statement insert = db_.compileStatement("INSERT INTO t (id, name) VALUES (?, ?);");
  const std::wstring names[] = {L"O'Brien's \"phone\"", L"x'); DROP TABLE t; --", L"中文 名"};
  std::int64_t id = 0;
  for (const auto& name : names) {
    // Parameters count from 1. The ids 1, 2, 3 let the query below return the names in the order
    // of the array.
    insert.bind(1, ++id);
    insert.bind(2, std::wstring_view(name));
    EXPECT_EQ(insert.execDML(), 1);
  }
  CppSQLite3Query query = db_.execQuery("SELECT name FROM t ORDER BY id;");
  for (const auto& name : names) {
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.getStringField(L"name"), name);
    query.nextRow();
  }
  EXPECT_TRUE(query.eof());
}

TEST_F(CppSQLite3Test, MovedQueryTakesOverTheStatement) {
  db_.execDML("INSERT INTO t (id) VALUES (1);");
  CppSQLite3Query first = db_.execQuery("SELECT id FROM t;");
  CppSQLite3Query second;
  second = std::move(first);
  EXPECT_EQ(second.getIntField(L"id"), 1);
  // The moved-from query must give up its statement, or both objects would finalize the same one.
  EXPECT_EQ(MessageOf([&] { first.eof(); }),
            "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(CppSQLite3Test, FileIsEncryptedWithTheKey) {
  db_.execDML("INSERT INTO t (name) VALUES ('secret-marker');");
  // Closing first makes sure the rows have reached the file that is read below.
  db_.close();
  const auto path = folder_ / "test.db";
  std::string bytes(std::filesystem::file_size(path), '\0');
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  // An unencrypted SQLite file begins with this text, so its absence shows that the header is
  // encrypted too.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("secret-marker"), std::string::npos);

  sqlite3* plain = nullptr;
  // Opening without a key still succeeds because SQLite does not read the file until the first
  // statement; the failure appears in sqlite3_exec.
  ASSERT_EQ(sqlite3_open(path.c_str(), &plain), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(plain, "SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(plain);

  // Reopening through the wrapper shows that the data can still be read with the key, so the
  // failure above was not a damaged file.
  db_.open(path.c_str());
  EXPECT_EQ(db_.execQuery("SELECT name FROM t;").getStringField(L"name"), L"secret-marker");
}

}  // namespace
