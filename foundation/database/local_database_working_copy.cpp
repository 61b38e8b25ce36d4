// CLocalDatabase's working copy in the data folder: copied in from the shipped kv.db, upgraded
// by a newer one without losing the user's tables, and shared between processes through its
// lock file.
#include "foundation/database/local_database.h"
#include "foundation/database/local_database_sql.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

#include "foundation/base/trace_log.h"
#include "foundation/base/version_compare.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/thread/thread.h"

namespace {

constexpr wchar_t kLockFileSuffix[] = L".lock";
// The longest wait for the working copy's lock file.
constexpr plat::DWORD kLockWaitMs = 10000;

// Reads "DBVersion.DBSubVersion" of a database file with a connection of its own; empty text
// when DBInfo has no row. False when the file cannot be read; busy is set when that was only
// because another program held it locked.
bool ReadVersionText(const std::string& path, int busy_timeout_ms, std::string* version,
                     bool* busy) {
  version->clear();
  *busy = false;
  try {
    CppSQLite3DB db;
    db.setBusyTimeout(busy_timeout_ms);
    db.open(path.c_str());
    CppSQLite3Query query = db.execQuery("Select * from DBInfo;");
    if (!query.eof()) {
      CppSQLite3Buffer text;
      *version = text.format("%d.%d", query.getIntField(L"DBVersion"),
                             query.getIntField(L"DBSubVersion"));
    }
    return true;
  } catch (const CppSQLite3Exception& error) {
    const int code = error.errorCode() & 0xFF;
    *busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    TraceLog("CLocalDatabase: version of %s not read: %s", path.c_str(), error.errorMessage());
    return false;
  } catch (const std::exception& error) {
    TraceLog("CLocalDatabase: version of %s not read: %s", path.c_str(), error.what());
    return false;
  }
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A copy of source beside target under a temporary name; empty on failure.
std::wstring CopyBeside(const std::wstring& source, const std::wstring& target) {
  const std::wstring temporary = target + L".copy-" + std::to_wstring(std::random_device{}());
  if (!plat::CopyFile(source, temporary, plat::FALSE)) {
    plat::DeleteFile(temporary);
    return {};
  }
  return temporary;
}

// Renames temporary over target in one step, so nobody sees half a file.
bool MoveOver(const std::wstring& temporary, const std::wstring& target) {
  if (!plat::MoveFileEx(temporary, target, plat::MOVEFILE_REPLACE_EXISTING)) {
    plat::DeleteFile(temporary);
    return false;
  }
  return true;
}

bool CopyOver(const std::wstring& source, const std::wstring& target) {
  const std::wstring temporary = CopyBeside(source, target);
  return !temporary.empty() && MoveOver(temporary, target);
}

// The user's own tables: a newer shipped copy brings new reference data, and these stay.
constexpr const char* kUserTables[] = {"PhoneHistoryData", "AppDownloadHistory", "PingbackInfo"};

bool IsUserTable(const std::string& table) {
  return std::find(std::begin(kUserTables), std::end(kUserTables), table) != std::end(kUserTables);
}

std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

struct Column {
  std::string name;
  std::string type;
};

std::vector<Column> TableColumns(CppSQLite3DB& db, const char* schema, const std::string& table) {
  CppSQLite3Buffer sql;
  CppSQLite3Query query =
      db.execQuery(sql.format("PRAGMA %s.table_info(%s);", schema, Quoted(table).c_str()));
  std::vector<Column> columns;
  for (; !query.eof(); query.nextRow()) {
    columns.push_back({query.getUtf8Field(L"name"), query.getUtf8Field(L"type")});
  }
  return columns;
}

bool HasColumn(const std::vector<Column>& columns, const std::string& name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Column& column) { return column.name == name; });
}

// Copies the rows of the user's tables from the attached old copy, column by column where the
// two versions share columns.
void CopyUserTables(CppSQLite3DB& db) {
  for (const char* table : kUserTables) {
    const std::vector<Column> old_columns = TableColumns(db, "old", table);
    if (old_columns.empty()) continue;
    if (std::string_view(table) == "PingbackInfo") db.execDML(kCreatePingbackTable);
    std::string columns;
    for (const Column& column : TableColumns(db, "main", table)) {
      if (!HasColumn(old_columns, column.name)) continue;
      columns += (columns.empty() ? "" : ",") + Quoted(column.name);
    }
    if (columns.empty()) continue;
    db.execDML(("INSERT INTO main." + std::string(table) + " (" + columns + ") SELECT " + columns +
                " FROM old." + table + ";").c_str());
  }
}

// Replaces the working copy by a newer shipped one that carries the user's tables over; on any
// failure the working copy stays as it was. Only while no other process has it open.
bool CopyInKeepingUserData(const std::wstring& shipped, const std::wstring& working,
                           int busy_timeout_ms) {
  const std::wstring temporary = CopyBeside(shipped, working);
  if (temporary.empty()) return false;
  try {
    CppSQLite3DB db;
    db.setBusyTimeout(busy_timeout_ms);
    db.open(plat::WideToUtf8(temporary).c_str());
    db.attach(plat::WideToUtf8(working).c_str(), "old");
    db.execDML("BEGIN;");
    CopyUserTables(db);
    db.execDML("COMMIT;");
    db.execDML("DETACH DATABASE old;");
    db.close();
  } catch (const CppSQLite3Exception& e) {
    TraceLog("CLocalDatabase: user data not carried over: %s", e.errorMessage());
    plat::DeleteFile(temporary);
    return false;
  }
  return MoveOver(temporary, working);
}

// Brings the reference tables of a newer shipped copy into the working copy in place, for a
// working copy that another process has open: its connection stays on the same file and sees
// the new tables with its next statement. The user's tables stay and gain the columns the
// newer copy has. One transaction: on failure nothing changes.
bool MergeReferenceTables(const std::wstring& shipped, const std::wstring& working,
                          int busy_timeout_ms) {
  try {
    CppSQLite3DB db;
    db.setBusyTimeout(busy_timeout_ms);
    db.open(plat::WideToUtf8(working).c_str());
    db.attach(plat::WideToUtf8(shipped).c_str(), "shipped");
    db.execDML("BEGIN IMMEDIATE;");
    std::vector<std::pair<std::string, std::string>> tables;
    std::vector<std::string> indexes;
    for (CppSQLite3Query query = db.execQuery(
             "SELECT type, name, tbl_name, sql FROM shipped.sqlite_master WHERE sql IS NOT NULL "
             "AND name NOT LIKE 'sqlite_%' ORDER BY type DESC;");
         !query.eof(); query.nextRow()) {
      const std::string table = query.getUtf8Field(L"tbl_name");
      if (query.getUtf8Field(L"type") == "table") {
        tables.emplace_back(table, query.getUtf8Field(L"sql"));
      } else if (query.getUtf8Field(L"type") == "index" && !IsUserTable(table)) {
        indexes.push_back(query.getUtf8Field(L"sql"));
      }
    }
    for (const auto& [table, create] : tables) {
      const std::vector<Column> working_columns = TableColumns(db, "main", table);
      if (!IsUserTable(table)) {
        db.execDML(("DROP TABLE IF EXISTS main." + Quoted(table) + ";").c_str());
        db.execDML(create.c_str());
        db.execDML(("INSERT INTO main." + Quoted(table) + " SELECT * FROM shipped." +
                    Quoted(table) + ";").c_str());
      } else if (working_columns.empty()) {
        db.execDML(create.c_str());
      } else {
        for (const Column& column : TableColumns(db, "shipped", table)) {
          if (HasColumn(working_columns, column.name)) continue;
          db.execDML(("ALTER TABLE main." + Quoted(table) + " ADD COLUMN " +
                      Quoted(column.name) + " " + column.type + ";").c_str());
        }
      }
    }
    for (const std::string& index : indexes) db.execDML(index.c_str());
    db.execDML("COMMIT;");
    db.execDML("DETACH DATABASE shipped;");
    return true;
  } catch (const CppSQLite3Exception& e) {
    TraceLog("CLocalDatabase: reference tables not brought in: %s", e.errorMessage());
    return false;
  }
}

}  // namespace

void CLocalDatabase::CopyInAndOpen(const std::wstring& shipped_path,
                                   const std::wstring& working_path) {
  // Every connection to the working copy holds a shared lock on its lock file for its life;
  // only a process that gets it exclusively knows that no other has the file open.
  const bool alone = LockWorkingCopy(working_path);
  const bool working_exists = plat::GetFileAttributes(working_path) != plat::INVALID_FILE_ATTRIBUTES;
  bool copied = false;
  if (!shipped_path.empty() &&
      plat::GetFileAttributes(shipped_path) != plat::INVALID_FILE_ATTRIBUTES) {
    if (!working_exists) {
      copied = CopyOver(shipped_path, working_path);
    } else {
      std::string shipped_version;
      std::string working_version;
      bool shipped_busy = false;
      bool working_busy = false;
      const bool shipped_read = ReadVersionText(plat::WideToUtf8(shipped_path), db_.busyTimeout(),
                                                &shipped_version, &shipped_busy);
      const bool working_read = ReadVersionText(plat::WideToUtf8(working_path), db_.busyTimeout(),
                                                &working_version, &working_busy);
      shipped_version = Trim(shipped_version);
      working_version = Trim(working_version);
      // A working copy locked by a writer is in use, not broken: it stays.
      if (shipped_read && !shipped_version.empty() && !working_busy &&
          (!working_read || working_version.empty() ||
           CompareVersions(shipped_version, working_version) > 0)) {
        if (alone) {
          // A readable older copy holds the user's history: it moves into the new copy.
          copied = working_read ? CopyInKeepingUserData(shipped_path, working_path,
                                                        db_.busyTimeout())
                                : CopyOver(shipped_path, working_path);
        } else if (working_read) {
          // Another process has the file open: a new file would be invisible to it and its
          // writes would be lost, so the new tables come into this one.
          MergeReferenceTables(shipped_path, working_path, db_.busyTimeout());
        } else {
          TraceLog("CLocalDatabase: working copy in use, copy-in left for the next start");
        }
      }
    }
  }
  ShareWorkingCopy();
  if (!copied && plat::GetFileAttributes(working_path) == plat::INVALID_FILE_ATTRIBUTES) {
    TraceLog("db load error\n");
    return;
  }
  // The working copy's key is no secret: only its mode keeps other accounts out.
  plat::MakePrivate(working_path);
  path_ = plat::WideToUtf8(working_path);
  Run("Open", [this] {
    db_.open(path_.c_str());
    db_.execQuery("Select * from DBInfo;").finalize();
    return true;
  });
}

bool CLocalDatabase::LockWorkingCopy(const std::wstring& working_path) {
  lock_file_ = plat::CreateFile(working_path + kLockFileSuffix,
                                plat::GENERIC_READ | plat::GENERIC_WRITE,
                                plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, plat::OPEN_ALWAYS);
  if (lock_file_ == plat::INVALID_HANDLE_VALUE) {
    lock_file_ = nullptr;
    return false;
  }
  plat::MakePrivate(working_path + kLockFileSuffix);
  if (plat::LockFileEx(lock_file_,
                       plat::LOCKFILE_EXCLUSIVE_LOCK | plat::LOCKFILE_FAIL_IMMEDIATELY)) {
    return true;
  }
  // Another process is connected (or copying in): wait for a shared hold.
  WaitForSharedHold();
  return false;
}

void CLocalDatabase::ShareWorkingCopy() {
  if (lock_file_ != nullptr) WaitForSharedHold();
}

// Bounded: a process that holds the lock exclusively and never lets go (stuck, or not ours)
// must not stop this one. Without the hold this connection goes on, and the log says so.
void CLocalDatabase::WaitForSharedHold() {
  const plat::UINT64 deadline = plat::GetTickCount64() + kLockWaitMs;
  while (!plat::LockFileEx(lock_file_, plat::LOCKFILE_FAIL_IMMEDIATELY)) {
    if (plat::GetTickCount64() >= deadline) {
      TraceLog("CLocalDatabase: kv.db.lock stayed held by another process for %u ms; going on without a "
               "shared hold\n",
               static_cast<unsigned>(kLockWaitMs));
      return;
    }
    plat::Sleep(20);
  }
}
