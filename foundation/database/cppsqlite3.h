// A thin class layer over SQLCipher: result codes become CppSQLite3Exception, query columns
// are read by name with typed getters. The only code that calls the SQLite library.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

// Errors the wrapper detects itself.
constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
 public:
  // The message is "<code name>[<code>]: <text>".
  CppSQLite3Exception(int error_code, const char* error_message);
  CppSQLite3Exception(const CppSQLite3Exception& other);
  CppSQLite3Exception& operator=(const CppSQLite3Exception&) = delete;
  virtual ~CppSQLite3Exception();

  int errorCode() const { return error_code_; }
  const char* errorMessage() const { return error_message_ != nullptr ? error_message_ : ""; }

  // "SQLITE_OK" ... "SQLITE_DONE", "CPPSQLITE_ERROR", else "UNKNOWN_ERROR".
  static const char* errorCodeAsString(int error_code);

 private:
  int error_code_;
  char* error_message_;  // from sqlite3_mprintf, freed with sqlite3_free
};

// One text made by SQLite's formatter (sqlite3_vmprintf).
class CppSQLite3Buffer {
 public:
  CppSQLite3Buffer() = default;
  CppSQLite3Buffer(const CppSQLite3Buffer&) = delete;
  CppSQLite3Buffer& operator=(const CppSQLite3Buffer&) = delete;
  ~CppSQLite3Buffer();

  const char* format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void clear();
  operator const char*() const { return buffer_ != nullptr ? buffer_ : ""; }

 private:
  char* buffer_ = nullptr;
};

class CppSQLite3Query {
 public:
  CppSQLite3Query() = default;
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool owns_statement);
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  // Takes over the other's statement; the other is left without one.
  CppSQLite3Query(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  virtual ~CppSQLite3Query();

  bool eof();
  void nextRow();
  void finalize();

  int numFields() const { return columns_; }
  // Exact, case-sensitive match of the column name.
  int fieldIndex(const char* name);
  int fieldDataType(int index);

  // NULL gives 0, 0, the default and "" respectively.
  int getIntField(const wchar_t* name);
  std::int64_t getInt64Field(const wchar_t* name);
  double getFloatField(const wchar_t* name, double null_value = 0.0);
  std::wstring getStringField(const wchar_t* name);
  std::string getUtf8Field(const wchar_t* name);
  bool fieldIsNull(const wchar_t* name);

 private:
  void checkStatement() const;
  int checkedIndex(const wchar_t* name);
  void finalizeQuietly() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool eof_ = true;
  int columns_ = 0;
  bool owns_statement_ = false;
};

// A prepared statement with parameters (1-based, as SQLite counts them).
class CppSQLite3Statement {
 public:
  CppSQLite3Statement() = default;
  CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement);
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
  CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
  virtual ~CppSQLite3Statement();

  void bind(int parameter, std::string_view utf8_text);
  void bind(int parameter, std::wstring_view text);
  void bind(int parameter, std::int64_t value);
  void bind(int parameter, double value);
  void bindNull(int parameter);

  // Steps a statement that returns no rows; returns the number of changed rows.
  int execDML();
  // Steps once; the query owns nothing, the statement stays with this object.
  CppSQLite3Query execQuery();
  void reset();
  void finalize();

 private:
  void checkStatement() const;
  void checkBind(int result);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

class CppSQLite3DB {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 60000;

  CppSQLite3DB() = default;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  virtual ~CppSQLite3DB();

  // Opens the file, sets the database key and the busy timeout.
  void open(const char* utf8_path);
  // Never throws; closing a closed connection does nothing.
  void close();
  bool isOpen() const { return db_ != nullptr; }

  int execDML(const char* utf8_statement);
  CppSQLite3Query execQuery(const char* utf8_statement);
  CppSQLite3Query execQuery(const wchar_t* statement);
  CppSQLite3Statement compileStatement(const char* utf8_statement);
  // Attaches another kv.db file, with the database key, under schema.
  void attach(const char* utf8_path, const char* schema);

  // Applies at once when open, else at the next open.
  void setBusyTimeout(int milliseconds);
  int busyTimeout() const { return busy_timeout_ms_; }

 private:
  void checkDB() const;
  sqlite3_stmt* compile(const char* utf8_statement);

  sqlite3* db_ = nullptr;
  int busy_timeout_ms_ = kDefaultBusyTimeoutMs;
};
