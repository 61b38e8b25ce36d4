// CLocalDatabase: the connection and its error handling. Its other parts: the working copy
// (local_database_working_copy.cpp), device lookups and phone history
// (local_database_devices.cpp), task rows (local_database_tasks.cpp) and statistics records
// (local_database_pingback.cpp).
#include "foundation/database/local_database.h"

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/thread/thread.h"

namespace {

constexpr wchar_t kDatabaseFile[] = L"kv.db";

}  // namespace

CLocalDatabase::CLocalDatabase() {
  std::wstring shipped_path;
  CUtilityFuncs::GetModulePath(&shipped_path, kDatabaseFile);
  CopyInAndOpen(shipped_path, CUtilityFuncs::GetAppDataPath() + kDatabaseFile);
}

CLocalDatabase::CLocalDatabase(const std::wstring& shipped_path, const std::wstring& working_path,
                               int busy_timeout_ms) {
  db_.setBusyTimeout(busy_timeout_ms);
  CopyInAndOpen(shipped_path, working_path);
}

CLocalDatabase::~CLocalDatabase() {
  db_.close();
  if (lock_file_ != nullptr) plat::CloseHandle(lock_file_);
}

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
