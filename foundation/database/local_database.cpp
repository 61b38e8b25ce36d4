/*
 * Puts a SQLite working file in place from a copy shipped with the program, then reads and writes
 * phone data, download tasks and statistics records through one connection. Construction takes a
 * lock file, compares the two copies' version rows and, when the shipped one is newer, either
 * builds a new file that keeps the user's rows or merges the new tables into the file in use.
 * After that the work goes through Run, which takes the lock and turns exceptions into a logged
 * false. Operations call each other inside Run, so the same thread must be able to take lock_
 * again while holding it. The lock file is held until db_ has closed, because other processes
 * judge by it whether the database file may be replaced.
 */
#include "foundation/database/local_database.h"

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
#include "platform/thread/thread.h"

namespace {

constexpr wchar_t kDatabaseFile[] = L"kv.db";
constexpr wchar_t kLockFileSuffix[] = L".lock";
constexpr int kStatusDownloadFailed = 5;

// Reads "DBVersion.DBSubVersion" of a database file with a connection of its own; empty text
// when DBInfo has no row. False when the file cannot be read; busy is set when that was only
// because another program held it locked.
bool ReadVersionText(const std::string& path, int busy_timeout_ms, std::string* version,
                     bool* busy) {
  version->clear();
  *busy = false;
  try {
    CppSQLite3DB db;
    // Set before open, which applies it; otherwise this short-lived connection would wait for the
    // default 60000 ms instead of the caller's limit.
    db.setBusyTimeout(busy_timeout_ms);
    db.open(path.c_str());
    CppSQLite3Query query = db.execQuery("Select * from DBInfo;");
    // A row with DBVersion 2 and DBSubVersion 10 gives "2.10"; NULL columns read as 0. With no row
    // the text stays empty and the read still counts as successful.
    if (!query.eof()) {
      CppSQLite3Buffer text;
      *version = text.format("%d.%d", query.getIntField(L"DBVersion"),
                             query.getIntField(L"DBSubVersion"));
    }
    return true;
  } catch (const CppSQLite3Exception& error) {
    // Extended SQLite codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY. The wrapper's own code 1000 gives 232, so it is not
    // mistaken for a lock.
    const int code = error.errorCode() & 0xFF;
    *busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    TraceLog("CLocalDatabase: version of %s not read: %s", path.c_str(), error.errorMessage());
    return false;
  } catch (const std::exception& error) {
    TraceLog("CLocalDatabase: version of %s not read: %s", path.c_str(), error.what());
    return false;
  }
}

// Text of nothing but blanks gives an empty string. For " 1.2\n" first is 1 and the last kept
// position is 3, so three characters remain: "1.2".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A copy of source beside target under a temporary name; empty on failure.
std::wstring CopyBeside(const std::wstring& source, const std::wstring& target) {
  // The random number keeps two processes that copy at the same moment off each other's temporary
  // file. Staying in the target's directory lets MoveOver finish with a plain rename.
  const std::wstring temporary = target + L".copy-" + std::to_wstring(std::random_device{}());
  if (!plat::CopyFile(source, temporary, plat::FALSE)) {
    // A copy that broke off may have left part of a file behind.
    plat::DeleteFile(temporary);
    return {};
  }
  return temporary;
}

// Renames temporary over target in one step, so nobody sees half a file.
bool MoveOver(const std::wstring& temporary, const std::wstring& target) {
  // On failure the temporary file is removed here, so callers have nothing to clean up after this
  // call, whatever it returns.
  if (!plat::MoveFileEx(temporary, target, plat::MOVEFILE_REPLACE_EXISTING)) {
    plat::DeleteFile(temporary);
    return false;
  }
  return true;
}

// The target is not touched until the whole copy exists, so a failed copy leaves any earlier
// target as it was.
bool CopyOver(const std::wstring& source, const std::wstring& target) {
  const std::wstring temporary = CopyBeside(source, target);
  return !temporary.empty() && MoveOver(temporary, target);
}

// The user's own tables: a newer shipped copy brings new reference data, and these stay.
constexpr const char* kUserTables[] = {"PhoneHistoryData", "AppDownloadHistory", "PingbackInfo"};
// IF NOT EXISTS allows this to run before each use. The flag default of 0 matters: AddPingback
// inserts only the data, and GetPingbackInfo selects rows with flag 0.
constexpr char kCreatePingbackTable[] =
    "CREATE TABLE IF NOT EXISTS 'PingbackInfo' (data VARCHAR(512) DEFAULT '', flag INTEGER "
    "DEFAULT 0);";

// The comparison is case-sensitive although SQLite's table names are not. An entry in kUserTables
// must be spelled exactly as in the shipped schema, since MergeReferenceTables drops and refills
// whatever is not recognised here.
bool IsUserTable(const std::string& table) {
  return std::find(std::begin(kUserTables), std::end(kUserTables), table) != std::end(kUserTables);
}

// Makes an SQL identifier: an embedded quote is doubled, so a"b becomes "a""b".
std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Carries the name and declared type but no default or constraint, so a column that
// MergeReferenceTables adds from it is NULL in the rows already there.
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
    // The shipped copy may come without this table; creating it first gives the old records
    // somewhere to go.
    if (std::string_view(table) == "PingbackInfo") db.execDML(kCreatePingbackTable);
    std::string columns;
    // With old columns a, b, c and new columns b, c, d the list becomes "b","c". The one list
    // serves both INSERT and SELECT, so values land in the right columns even if the two tables
    // order them differently, and d takes its default.
    for (const Column& column : TableColumns(db, "main", table)) {
      if (!HasColumn(old_columns, column.name)) continue;
      columns += (columns.empty() ? "" : ",") + Quoted(column.name);
    }
    if (columns.empty()) continue;
    // Rows are added to whatever the shipped table already holds. A key clash throws, and the
    // caller then discards the temporary file with everything copied so far.
    db.execDML(("INSERT INTO main." + std::string(table) + " (" + columns + ") SELECT " + columns +
                " FROM old." + table + ";").c_str());
  }
}

// Replaces the working copy by a newer shipped one that carries the user's tables over; on any
// failure the working copy stays as it was. Only while no other process has it open.
bool CopyInKeepingUserData(const std::wstring& shipped, const std::wstring& working,
                           int busy_timeout_ms) {
  // All changes go into this temporary copy. The working file is only read, as "old", until the
  // final rename.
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
    // SQLite refuses to detach a database inside a transaction, so this has to follow the COMMIT.
    db.execDML("DETACH DATABASE old;");
    // Closed before the rename below, so that this connection no longer holds either the temporary
    // file or the working file. After an exception, db is destroyed before the handler deletes the
    // temporary file.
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
    // IMMEDIATE takes the write lock at the start. Waiting for another process's writer therefore
    // happens here, under the busy timeout, and not halfway through the table changes.
    db.execDML("BEGIN IMMEDIATE;");
    std::vector<std::pair<std::string, std::string>> tables;
    std::vector<std::string> indexes;
    // Rows without sql are the automatic indexes of UNIQUE and PRIMARY KEY, which CREATE TABLE
    // makes by itself; the sqlite_ names are SQLite's own tables. The list is read to its end
    // before anything changes, because SQLite will not drop a table while a statement on the same
    // connection is still reading. Views and triggers match neither branch and are not brought
    // over.
    for (CppSQLite3Query query = db.execQuery(
             "SELECT type, name, tbl_name, sql FROM shipped.sqlite_master WHERE sql IS NOT NULL "
             "AND name NOT LIKE 'sqlite_%' ORDER BY type DESC;");
         !query.eof(); query.nextRow()) {
      const std::string table = query.getUtf8Field(L"tbl_name");
      if (query.getUtf8Field(L"type") == "table") {
        tables.emplace_back(table, query.getUtf8Field(L"sql"));
      } else if (query.getUtf8Field(L"type") == "index" && !IsUserTable(table)) {
        // Indexes of reference tables disappear with DROP TABLE and must be made again. Those of a
        // user table stay with it, and creating one a second time would throw.
        indexes.push_back(query.getUtf8Field(L"sql"));
      }
    }
    // The shipped schema drives this loop, so a table found only in the working copy is left
    // alone.
    for (const auto& [table, create] : tables) {
      const std::vector<Column> working_columns = TableColumns(db, "main", table);
      if (!IsUserTable(table)) {
        db.execDML(("DROP TABLE IF EXISTS main." + Quoted(table) + ";").c_str());
        // The stored CREATE text names no schema, so SQLite creates the table in main, not in the
        // attached copy.
        db.execDML(create.c_str());
        // SELECT * depends on equal column order, which holds because the table was just created
        // from the shipped copy's own CREATE text.
        db.execDML(("INSERT INTO main." + Quoted(table) + " SELECT * FROM shipped." +
                    Quoted(table) + ";").c_str());
      } else if (working_columns.empty()) {
        // The user table is missing here: it is created empty, and rows of the shipped copy are
        // not taken over.
        db.execDML(create.c_str());
      } else {
        // If the working table has vid and SN and the shipped one vid, SN and FramePath, only
        // FramePath is added. Columns the shipped table lacks are kept.
        for (const Column& column : TableColumns(db, "shipped", table)) {
          if (HasColumn(working_columns, column.name)) continue;
          db.execDML(("ALTER TABLE main." + Quoted(table) + " ADD COLUMN " +
                      Quoted(column.name) + " " + column.type + ";").c_str());
        }
      }
    }
    // Runs after the loop, when the old tables and their indexes are gone and the index names are
    // free again; filling the tables first also spares updating an index with each row.
    for (const std::string& index : indexes) db.execDML(index.c_str());
    // DBInfo is not a user table, so its shipped version row arrives in this same transaction. The
    // next start then compares against the new version and does not merge again.
    db.execDML("COMMIT;");
    db.execDML("DETACH DATABASE shipped;");
    return true;
  } catch (const CppSQLite3Exception& e) {
    TraceLog("CLocalDatabase: reference tables not brought in: %s", e.errorMessage());
    return false;
  }
}

// Plain case-sensitive substring search. An empty word is found in any text, so word lists should
// not contain one; an empty list matches nothing.
bool Contains(const std::wstring& text, const std::vector<std::wstring>& words) {
  for (const auto& word : words) {
    if (text.find(word) != std::wstring::npos) {
      return true;
    }
  }
  return false;
}

// The Vendors column that marks vendors of the platform; null for other platforms.
const char* VendorPlatformColumn(int os_type) {
  // The result is put into the SQL as a column name without quoting, so it has to stay one of
  // these fixed literals.
  switch (os_type) {
    case kPlatformSymbian: return "bSymbian";
    case kPlatformAndroid: return "bAndroid";
    case kPlatformWinCE: return "bWinMobile";
    case kPlatformWinPhone: return "bWinPhone";
    default: return nullptr;
  }
}

// Folds stored states for the history list: 4 becomes 6, 23 becomes 7, and a state in neither
// group, such as 5, passes unchanged.
int HistoryState(int state) {
  switch (state) {
    case 3: case 4: case 6: return 6;
    case 7: case 8: case 9: case 10: case 11: case 23: return 7;
    default: return state;
  }
}

// Differs from HistoryState in the targets and in taking 5, kStatusDownloadFailed, into the first
// group: 4 and 5 both become 3, 8 becomes 9.
int ResumeState(int state) {
  switch (state) {
    case 3: case 4: case 5: case 6: return 3;
    case 7: case 8: case 9: case 10: case 11: case 23: return 9;
    default: return state;
  }
}

// The columns every task read takes from a row of AppDownloadHistory.
void ReadTaskRow(CppSQLite3Query& query, AppTaskInfo* task) {
  // Columns are found by name, so a query passed in must select each one read here; the callers
  // use Select *. DeviceID is not read, so the task's DeviceId keeps its initial value.
  task->Key = query.getInt64Field(L"AppID");
  task->PackageName = query.getStringField(L"PackageName");
  task->Name = query.getStringField(L"AppName");
  task->VersionName = query.getStringField(L"Version");
  task->DownloadUrl = query.getStringField(L"AppURL");
  task->Size = query.getInt64Field(L"TotalSize");
  task->DownloadSize = query.getInt64Field(L"DownloadSize");
  task->ApkPath = query.getStringField(L"SavePath");
  task->IconPath = query.getStringField(L"IconPath");
  task->State = query.getIntField(L"Status");
  task->InstallChannel = query.getIntField(L"InstallChannel");
  task->Flags = query.getIntField(L"flags");
  // Tests the status as stored, before LoadTaskList remaps it: a failed task loaded for resuming
  // ends up with state 3 and a rate of 0.
  if (task->State == kStatusDownloadFailed) {
    task->Rate = 0.0f;
    task->RateHundredths = 0;
  } else {
    // A stored 37.5 gives Rate 37.5 and RateHundredths 3750, the form SaveAppTask divides by 100
    // again. NULL reads as 0.0.
    const double rate = query.getFloatField(L"DownloadRate");
    task->Rate = static_cast<float>(rate);
    task->RateHundredths = static_cast<int>(rate * 100);
  }
}

}  // namespace

CLocalDatabase::CLocalDatabase() {
  std::wstring shipped_path;
  CUtilityFuncs::GetModulePath(&shipped_path, kDatabaseFile);
  // The file name is appended as it stands, so the folder path has to end with a separator.
  CopyInAndOpen(shipped_path, CUtilityFuncs::GetAppDataPath() + kDatabaseFile);
}

CLocalDatabase::CLocalDatabase(const std::wstring& shipped_path, const std::wstring& working_path,
                               int busy_timeout_ms) {
  // Must come before CopyInAndOpen, which passes db_.busyTimeout() to the version reads and the
  // copy-in long before db_ itself opens.
  db_.setBusyTimeout(busy_timeout_ms);
  CopyInAndOpen(shipped_path, working_path);
}

CLocalDatabase::~CLocalDatabase() {
  // The connection goes first. With the lock released earlier, another process could get it
  // exclusively and replace the file while db_ still has it open.
  db_.close();
  if (lock_file_ != nullptr) plat::CloseHandle(lock_file_);
}

void CLocalDatabase::CopyInAndOpen(const std::wstring& shipped_path,
                                   const std::wstring& working_path) {
  // Every connection to the working copy holds a shared lock on its lock file for its life;
  // only a process that gets it exclusively knows that no other has the file open.
  const bool alone = LockWorkingCopy(working_path);
  // Looked up after the lock attempt, which may have waited for another process's copy-in; the
  // file that process put in place is then seen.
  const bool working_exists = plat::GetFileAttributes(working_path) != plat::INVALID_FILE_ATTRIBUTES;
  bool copied = false;
  // Without a shipped copy there is nothing to compare, and an existing working copy is opened as
  // it is.
  if (!shipped_path.empty() &&
      plat::GetFileAttributes(shipped_path) != plat::INVALID_FILE_ATTRIBUTES) {
    if (!working_exists) {
      copied = CopyOver(shipped_path, working_path);
    } else {
      std::string shipped_version;
      std::string working_version;
      bool shipped_busy = false;
      bool working_busy = false;
      // Each version is read over a temporary connection, and db_ is not open yet, so no
      // connection of this object stands in the way of replacing the file.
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
        // A working copy that was read but has no DBInfo row still counts as readable, so its user
        // tables are carried over. Only one that could not be read is replaced outright, since its
        // rows could not be copied anyway.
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
  // The exclusive hold has to last until a new file is in place, so this follows the copy-in. It
  // precedes the open so that the hold exists for as long as db_ is connected.
  ShareWorkingCopy();
  // A failed copy-in matters only if there is no working file at all; otherwise the existing one
  // is opened below. On this return db_ stays closed and path_ unset.
  if (!copied && plat::GetFileAttributes(working_path) == plat::INVALID_FILE_ATTRIBUTES) {
    TraceLog("db load error\n");
    return;
  }
  path_ = plat::WideToUtf8(working_path);
  Run("Open", [this] {
    db_.open(path_.c_str());
    // SQLite reads little of the file on opening, so a wrong key or a file that is no database
    // shows only at the first query. Finalizing at once ends the read. A failure is logged by Run,
    // and the constructor still completes.
    db_.execQuery("Select * from DBInfo;").finalize();
    return true;
  });
}

bool CLocalDatabase::LockWorkingCopy(const std::wstring& working_path) {
  // The lock sits on a file of its own because the database file can be replaced by a rename; a
  // lock on that file would stay with the old one.
  lock_file_ = plat::CreateFile(working_path + kLockFileSuffix,
                                plat::GENERIC_READ | plat::GENERIC_WRITE,
                                plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, plat::OPEN_ALWAYS);
  if (lock_file_ == plat::INVALID_HANDLE_VALUE) {
    // Null is the one "no lock file" value that ShareWorkingCopy and the destructor test for.
    // Returning false makes the caller act as if others were connected, so an existing working
    // copy is not replaced.
    lock_file_ = nullptr;
    return false;
  }
  if (plat::LockFileEx(lock_file_,
                       plat::LOCKFILE_EXCLUSIVE_LOCK | plat::LOCKFILE_FAIL_IMMEDIATELY)) {
    return true;
  }
  // Another process is connected (or copying in): wait for a shared hold.
  plat::LockFileEx(lock_file_, 0);
  // False even once the shared hold is granted: it shows that no one is copying in, not that no
  // one else is connected.
  return false;
}

void CLocalDatabase::ShareWorkingCopy() {
  // Flags of 0 ask for a shared lock and wait for it.
  if (lock_file_ != nullptr) plat::LockFileEx(lock_file_, 0);
}

// Runs body at once under the lock, so lambdas may capture locals by reference. False can mean "no
// row" as well as an error; only the log tells them apart. In nested calls the inner Run swallows
// the exception, and the outer body sees just false.
bool CLocalDatabase::Run(const char* operation, const std::function<bool()>& body) {
  CDHAutoLock lock(&lock_);
  try {
    return body();
  } catch (const CppSQLite3Exception& error) {
    TraceLog("%s Error:%s", operation, error.errorMessage());
  } catch (const std::exception& error) {
    TraceLog("%s Error:%s", operation, error.what());
  } catch (...) {
    TraceLog("%s Error:unknown exception", operation);
  }
  return false;
}

// Phone reference data and phone history

bool CLocalDatabase::FindPhoneHistory(int vendor_id, const std::wstring& serial_number,
                                      bool* found) {
  // Does not go through Run: it needs a caller that already holds the lock and handles exceptions,
  // as SavePhoneHistory does. The serial number is free text and is therefore bound, while the
  // integer can be formatted in.
  CppSQLite3Buffer sql;
  CppSQLite3Statement statement = db_.compileStatement(
      sql.format("Select * From PhoneHistoryData Where vid = %d and SN =?;", vendor_id));
  statement.bind(1, std::wstring_view(serial_number));
  *found = !statement.execQuery().eof();
  return true;
}

bool CLocalDatabase::SavePhoneHistory(const DeviceRecord& device) {
  const USBDeviceInfo& info = device.Info;
  // Vendor and serial number identify a row, so without a serial number different phones of one
  // vendor would share the same record.
  if (info.SerialNum.empty()) {
    return false;
  }
  return Run("SavePhoneHistory", [&] {
    bool found = false;
    // Lookup and write share one Run, so no other thread using this object can insert the same
    // phone in between.
    FindPhoneHistory(info.VendorID, info.SerialNum, &found);
    const std::wstring os_name = CUtilityFuncs::GetOSTypeName(info.PDAPlatform);
    CppSQLite3Buffer sql;
    if (found) {
      // Only the question marks count as parameters; the %d values are already part of the text.
      // The serial number is thus parameter 4 here but 1 in the insert. FramePath is not mentioned
      // and keeps its value.
      CppSQLite3Statement update = db_.compileStatement(sql.format(
          "Update PhoneHistoryData SET pid = %d, ProductName=?,StdModel = ?, OS = ? Where vid = "
          "%d and SN =?;",
          info.ProductID, info.VendorID));
      update.bind(1, std::wstring_view(info.ProductName));
      update.bind(2, std::wstring_view(device.Ext.StdModel));
      update.bind(3, std::wstring_view(os_name));
      update.bind(4, std::wstring_view(info.SerialNum));
      update.execDML();
    } else {
      CppSQLite3Statement insert = db_.compileStatement(
          sql.format("Insert into PhoneHistoryData (vid, pid, sn, ProductName, StdModel, OS) "
                     "VALUES(%d, %d, ?, ?, ?, ?);",
                     info.VendorID, info.ProductID));
      insert.bind(1, std::wstring_view(info.SerialNum));
      insert.bind(2, std::wstring_view(info.ProductName));
      insert.bind(3, std::wstring_view(device.Ext.StdModel));
      insert.bind(4, std::wstring_view(os_name));
      insert.execDML();
    }
    return true;
  });
}

bool CLocalDatabase::GetPhoneStdModel(DeviceRecord* device) {
  if (device->Info.SerialNum.empty()) {
    return false;
  }
  return Run("GetPhoneStdModel", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Statement statement = db_.compileStatement(sql.format(
        "Select * From PhoneHistoryData Where vid = %d and SN =?;", device->Info.VendorID));
    statement.bind(1, std::wstring_view(device->Info.SerialNum));
    // The query only borrows the statement, which is declared first and so outlives it.
    CppSQLite3Query query = statement.execQuery();
    if (query.eof()) {
      return false;
    }
    device->Ext.StdModel = query.getStringField(L"StdModel");
    // The platform is stored by name, as SavePhoneHistory writes it, and translated back to its
    // number here.
    device->Info.PDAPlatform = CUtilityFuncs::GetOSTypeFromName(query.getUtf8Field(L"OS").c_str());
    return true;
  });
}

bool CLocalDatabase::GetUnknownPidOS(DeviceRecord* device) {
  return Run("GetUnknownPidOS", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Query query =
        db_.execQuery(sql.format("Select os From UnknownPids Where vid = %d and pid = %d;",
                                 device->Info.VendorID, device->Info.ProductID));
    if (query.eof()) {
      return false;
    }
    device->Info.PDAPlatform = CUtilityFuncs::GetOSTypeFromName(query.getUtf8Field(L"OS").c_str());
    return true;
  });
}

bool CLocalDatabase::GetVendorByOS(DeviceRecord* device, int os_type) {
  const char* column = VendorPlatformColumn(os_type);
  if (column == nullptr) {
    return false;
  }
  return Run("GetVendorByOS", [&] {
    CppSQLite3Buffer sql;
    // A bound parameter cannot stand for a column name, so the column is formatted into the text.
    CppSQLite3Query query = db_.execQuery(sql.format(
        "Select VName,Comment From Vendors Where vid = %d and %s=1;", device->Info.VendorID, column));
    if (query.eof()) {
      return false;
    }
    device->Ext.VendorName = query.getStringField(L"VName");
    device->Ext.VendorComment = query.getStringField(L"Comment");
    return true;
  });
}

bool CLocalDatabase::GetVendorInfoByVid(DeviceRecord* device) {
  return Run("GetVendorInfoByVid", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Query query = db_.execQuery(
        sql.format("Select VName,Comment From Vendors Where vid = %d;", device->Info.VendorID));
    bool found = false;
    // A vendor id may have several rows; each overwrites the one before, and the last one read
    // stays in the device.
    for (; !query.eof(); query.nextRow()) {
      device->Ext.VendorName = query.getStringField(L"VName");
      device->Ext.VendorComment = query.getStringField(L"Comment");
      found = true;
    }
    return found;
  });
}

bool CLocalDatabase::GetPDAInfo(DeviceRecord* device) {
  return Run("GetPDAInfo", [&] {
    const int vendor_id = device->Info.VendorID;
    CppSQLite3Buffer sql;
    CppSQLite3Query query = db_.execQuery(
        sql.format("Select ProductName,OS,SpeDes,StdModel,Screen,Vnum From sPDAInfo Where "
                   "vid=%d and pid=%d;",
                   vendor_id, device->Info.ProductID));
    if (query.eof()) {
      return false;
    }
    device->Info.PDAPlatform = CUtilityFuncs::GetOSTypeFromName(query.getUtf8Field(L"OS").c_str());
    // Vnum picks one among several vendor rows with the same vid. It has to be read before
    // finalize ends the row.
    const int vnum = query.getIntField(L"Vnum");
    query.finalize();
    CppSQLite3Query vendor = db_.execQuery(
        sql.format("Select VName,Comment From Vendors Where vid = %d and vnum=%d", vendor_id, vnum));
    // A missing vendor row is no failure: the platform is already set, and the vendor fields keep
    // their earlier values.
    if (!vendor.eof()) {
      device->Ext.VendorName = vendor.getStringField(L"VName");
      device->Ext.VendorComment = vendor.getStringField(L"Comment");
    }
    return true;
  });
}

bool CLocalDatabase::GetNonIntelligentKeys(std::vector<std::wstring>* keys) {
  return Run("GetNonIntelligentKeys", [&] {
    // The alias gives the computed column a fixed name for the getter. Keys are appended, so
    // entries already in the vector stay.
    CppSQLite3Query query = db_.execQuery("Select lower(Keys) as lKeys From NonIntelligentKey;");
    for (; !query.eof(); query.nextRow()) {
      keys->push_back(query.getStringField(L"lKeys"));
    }
    return true;
  });
}

bool CLocalDatabase::GetSpecialDescriptions(int vendor_id, int os_type,
                                            std::vector<std::wstring>* descriptions) {
  return Run("GetSpecialDescriptions", [&] {
    CppSQLite3Buffer sql;
    // SpeDes<>'' drops empty descriptions and, since a comparison with NULL is not true, NULL ones
    // too. An empty one would match any text in Contains.
    CppSQLite3Statement statement = db_.compileStatement(sql.format(
        "Select lower(SpeDes) as lSpeDes From sPDAInfo Where vid = %d and OS=? and SpeDes<>''",
        vendor_id));
    statement.bind(1, std::wstring_view(CUtilityFuncs::GetOSTypeName(os_type)));
    for (CppSQLite3Query query = statement.execQuery(); !query.eof(); query.nextRow()) {
      descriptions->push_back(query.getStringField(L"lSpeDes"));
    }
    return true;
  });
}

// The keys arrive in lower case, so text must be lower case already: key "Mass Storage" matches
// "usb mass storage" but not "USB Mass Storage". If the keys cannot be read the answer is false,
// the same as for a match.
bool CLocalDatabase::IsIntelligentName(const std::wstring& text) {
  std::vector<std::wstring> keys;
  return GetNonIntelligentKeys(&keys) && !Contains(text, keys);
}

// Expects lower-case text for the same reason as IsIntelligentName. An empty description list and
// a failed read both give false.
bool CLocalDatabase::MatchSpecialDescription(int vendor_id, int os_type, const std::wstring& text) {
  std::vector<std::wstring> descriptions;
  return GetSpecialDescriptions(vendor_id, os_type, &descriptions) && Contains(text, descriptions);
}

bool CLocalDatabase::IsSpecialDriver(int vendor_id, int product_id) {
  return Run("IsSpecialDriver", [&] {
    CppSQLite3Buffer sql;
    return !db_.execQuery(sql.format("Select * From SpecialDriver Where vid = %d and pid = %d;",
                                     vendor_id, product_id))
                .eof();
  });
}

bool CLocalDatabase::UpdatePhoneFramePath(const std::wstring& serial_number,
                                          const std::wstring& frame_path, plat::WORD vendor_id,
                                          const std::wstring& std_model) {
  // Changes an existing history row only. The number of changed rows is not looked at, so the
  // result is true even when no row matches.
  return Run("UpdatePhoneFramePath", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Statement update = db_.compileStatement(
        sql.format("update PhoneHistoryData set FramePath=?, StdModel=? Where vid = %u and SN =?;",
                   static_cast<unsigned>(vendor_id)));
    update.bind(1, std::wstring_view(frame_path));
    update.bind(2, std::wstring_view(std_model));
    update.bind(3, std::wstring_view(serial_number));
    update.execDML();
    return true;
  });
}

// App download history

bool CLocalDatabase::SaveAppTask(const AppTaskInfo& task) {
  return Run("SaveAppTask", [&] {
    CppSQLite3Buffer sql;
    const long now = static_cast<long>(std::time(nullptr));
    // The check and the write that follows stay under one hold of the lock, as AppTaskExists
    // merely takes it again.
    if (AppTaskExists(task.Key)) {
      // An update sets EndTime and DownloadRate but leaves DeviceID, AddTime and flags as first
      // inserted. RateHundredths 3750 is written as 37.500000; SQLite's formatter uses a point
      // whatever the locale.
      CppSQLite3Statement update = db_.compileStatement(sql.format(
          "UPDATE AppDownloadHistory SET PackageName=?, AppName=?, Version=?, AppURL=?, "
          "TotalSize=%lld, DownloadSize=%lld, DownloadRate=%f, SavePath=?, IconPath=?, Status=%d, "
          "InstallChannel=%d, EndTime=%ld where AppID=%lld;",
          static_cast<long long>(task.Size), static_cast<long long>(task.DownloadSize),
          task.RateHundredths / 100.0, task.State, task.InstallChannel, now,
          static_cast<long long>(task.Key)));
      update.bind(1, std::wstring_view(task.PackageName));
      update.bind(2, std::wstring_view(task.Name));
      update.bind(3, std::wstring_view(task.VersionName));
      update.bind(4, std::wstring_view(task.DownloadUrl));
      update.bind(5, std::wstring_view(task.ApkPath));
      update.bind(6, std::wstring_view(task.IconPath));
      update.execDML();
    } else {
      // DownloadRate and EndTime are not set here, so they hold the table's defaults until the
      // task is saved again. The cast stores flags as a signed 32-bit number: 0x80000000 becomes
      // -2147483648.
      CppSQLite3Statement insert = db_.compileStatement(sql.format(
          "insert into  AppDownloadHistory(DeviceID, AppID, PackageName, AppName, Version, "
          "AppURL, TotalSize, DownloadSize, SavePath, IconPath, Status, InstallChannel, AddTime, "
          "flags) values(?, %lld, ?, ?, ?, ?, %lld, %lld, ?, ?, %d, %d, %ld, %d);",
          static_cast<long long>(task.Key), static_cast<long long>(task.Size),
          static_cast<long long>(task.DownloadSize), task.State, task.InstallChannel, now,
          static_cast<int>(static_cast<std::int32_t>(task.Flags))));
      insert.bind(1, std::wstring_view(task.DeviceId));
      insert.bind(2, std::wstring_view(task.PackageName));
      insert.bind(3, std::wstring_view(task.Name));
      insert.bind(4, std::wstring_view(task.VersionName));
      insert.bind(5, std::wstring_view(task.DownloadUrl));
      insert.bind(6, std::wstring_view(task.ApkPath));
      insert.bind(7, std::wstring_view(task.IconPath));
      insert.execDML();
    }
    return true;
  });
}

bool CLocalDatabase::AppTaskExists(plat::INT64 app_id) {
  // A failed query also gives false, so the answer does not prove that the row is absent.
  return Run("AppTaskExists", [&] {
    CppSQLite3Buffer sql;
    return !db_.execQuery(sql.format("Select * From AppDownloadHistory Where AppID = %lld;",
                                     static_cast<long long>(app_id)))
                .eof();
  });
}

// Deleting a task that is not there counts as success.
bool CLocalDatabase::DeleteAppTask(plat::INT64 app_id) {
  return Run("DeleteAppTask", [&] {
    if (AppTaskExists(app_id)) {
      CppSQLite3Buffer sql;
      db_.compileStatement(sql.format("delete From AppDownloadHistory Where AppID=%lld;",
                                      static_cast<long long>(app_id)))
          .execDML();
    }
    return true;
  });
}

bool CLocalDatabase::LoadTaskList(AppTaskMap* tasks, TaskListKind kind) {
  return Run("LoadTaskList", [&] {
    CppSQLite3Buffer sql;
    // The filter looks at the stored status, before any remapping below. A row whose Status is
    // NULL is left out too, because the comparison is then not true.
    CppSQLite3Query query =
        db_.execQuery(sql.format("Select * From AppDownloadHistory where Status!=%d;", kTaskHidden));
    for (; !query.eof(); query.nextRow()) {
      auto task = std::make_shared<AppTaskInfo>();
      ReadTaskRow(query, task.get());
      // Remapping changes only the loaded object, not the table. A stored 4 shows as 6 in the
      // history list, as 3 in the resume list, and stays 4 with kWithStatus.
      switch (kind) {
        case TaskListKind::kHistory:
          task->FromHistory = 1;
          task->State = HistoryState(task->State);
          break;
        case TaskListKind::kResume:
          task->FromHistory = 0;
          task->Opt = kTaskOptReinstall;
          task->State = ResumeState(task->State);
          break;
        case TaskListKind::kWithStatus:
          break;
      }
      tasks->emplace(task->Key, std::move(task));
    }
    return true;
  });
}

bool CLocalDatabase::GetAppTaskList(AppTaskMap* tasks) {
  return LoadTaskList(tasks, TaskListKind::kHistory);
}

bool CLocalDatabase::GetAppTaskListForResume(AppTaskMap* tasks) {
  return LoadTaskList(tasks, TaskListKind::kResume);
}

bool CLocalDatabase::GetAppTaskListWithStatus(AppTaskMap* tasks) {
  return LoadTaskList(tasks, TaskListKind::kWithStatus);
}

bool CLocalDatabase::GetUnfinishedTaskCount(int* count) {
  return Run("GetUnfinishedTaskCount", [&] {
    CppSQLite3Buffer sql;
    // Counts the rows LoadTaskList would read, whatever their status apart from kTaskHidden. No
    // eof check is needed, as count(*) without GROUP BY returns exactly one row.
    CppSQLite3Query query = db_.execQuery(sql.format(
        "Select count(*) as taskNum From AppDownloadHistory where Status!=%d;", kTaskHidden));
    *count = query.getIntField(L"taskNum");
    return true;
  });
}

// Null means either no such row or a failed read. Unlike the lists, this also finds tasks with
// status kTaskHidden, and the state is returned as stored.
std::unique_ptr<AppTaskInfo> CLocalDatabase::LoadAppTask(plat::INT64 app_id) {
  std::unique_ptr<AppTaskInfo> task;
  Run("LoadAppTask", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Query query = db_.execQuery(sql.format(
        "Select * From AppDownloadHistory where AppID=%lld;", static_cast<long long>(app_id)));
    if (!query.eof()) {
      task = std::make_unique<AppTaskInfo>();
      ReadTaskRow(query, task.get());
    }
    return true;
  });
  return task;
}

// Statistics records

bool CLocalDatabase::AddPingback(const std::wstring& record) {
  return Run("AddPingback", [&] {
    // A working copy fresh from the shipped file has no PingbackInfo yet.
    db_.execDML(kCreatePingbackTable);
    CppSQLite3Statement insert = db_.compileStatement("insert into PingbackInfo(data) values (?);");
    insert.bind(1, std::wstring_view(record));
    insert.execDML();
    return true;
  });
}

bool CLocalDatabase::CreatePingbackTable() {
  return Run("CreatePingbackTable", [&] {
    db_.execDML(kCreatePingbackTable);
    return true;
  });
}

bool CLocalDatabase::GetPingbackInfo(std::vector<std::wstring>* records) {
  // Has to run before the select, since preparing a statement on a missing table throws.
  CreatePingbackTable();
  return Run("GetPingbackInfo", [&] {
    bool handed_out = false;
    CppSQLite3Query query = db_.execQuery("Select * From PingbackInfo Where flag = 0;");
    // Prepared once and bound anew for each record. A flag of 1 means handed out: such rows are
    // not returned again and wait for DeleteSentPingbacks.
    CppSQLite3Statement mark =
        db_.compileStatement("update PingbackInfo set flag = 1 Where data = ?;");
    for (; !query.eof(); query.nextRow()) {
      // The UTF-8 text is kept as read, so the update compares against exactly what is stored and
      // not against a text converted to wide and back. Rows with equal data are marked together.
      const std::string data = query.getUtf8Field(L"data");
      records->push_back(plat::Utf8ToWide(data));
      handed_out = true;
      mark.bind(1, std::string_view(data));
      mark.execDML();
    }
    // False when there was nothing new as well as on an error; records added before an error stay
    // in the vector.
    return handed_out;
  });
}

bool CLocalDatabase::DeleteSentPingbacks() {
  return Run("DeleteSentPingbacks", [&] {
    // Deletes all rows marked by GetPingbackInfo, so it should be called only once those records
    // have been delivered. Records added since then still have flag 0 and stay.
    db_.compileStatement("delete from PingbackInfo Where flag = 1;").execDML();
    return true;
  });
}
