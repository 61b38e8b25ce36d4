// CLocalDatabase's task rows: the app download history.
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
#include "platform/file/file_util.h"
#include "platform/thread/thread.h"

namespace {

constexpr int kStatusDownloadFailed = 5;

// States not listed pass through: a failed download (5) stays 5 here, while ResumeState turns it
// into 3. Applying either mapping twice gives the same result as once.
int HistoryState(int state) {
  switch (state) {
    case 3: case 4: case 6: return 6;
    case 7: case 8: case 9: case 10: case 11: case 23: return 7;
    default: return state;
  }
}

int ResumeState(int state) {
  switch (state) {
    case 3: case 4: case 5: case 6: return 3;
    case 7: case 8: case 9: case 10: case 11: case 23: return 9;
    default: return state;
  }
}

// The columns every task read takes from a row of AppDownloadHistory.
void ReadTaskRow(CppSQLite3Query& query, AppTaskInfo* task) {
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
  // Tests the stored state, before LoadTaskList maps it, so State has to be read first. State 5
  // gives rate 0 whatever DownloadRate holds; in the resume list such a task then appears as state
  // 3 with rate 0.
  if (task->State == kStatusDownloadFailed) {
    task->Rate = 0.0f;
    task->RateHundredths = 0;
  } else {
    const double rate = query.getFloatField(L"DownloadRate");
    task->Rate = static_cast<float>(rate);
    // The same rate as a whole number of hundredths: 12.5 gives 1250, with any further fraction
    // cut off.
    task->RateHundredths = static_cast<int>(rate * 100);
  }
}


}  // namespace

// Updates the row with the task's key or inserts a new one. AppTaskExists enters Run again on the
// same thread, so the object's lock has to be re-entrant; the outer hold keeps this object's other
// threads out between check and write.
bool CLocalDatabase::SaveAppTask(const AppTaskInfo& task) {
  return Run("SaveAppTask", [&] {
    CppSQLite3Buffer sql;
    const long now = static_cast<long>(std::time(nullptr));
    if (AppTaskExists(task.Key)) {
      // DeviceID, flags and AddTime are written only by the insert, so later saves keep their
      // first values, while EndTime moves to the time of each update. Dividing by 100.0 keeps the
      // fraction: 1250 hundredths are stored as 12.5, not 12.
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
      // DownloadRate and EndTime are left to the column defaults until an update writes them. The
      // numbers are formatted into the text, so the seven binds follow the ? marks alone, starting
      // with DeviceID.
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
  return Run("AppTaskExists", [&] {
    CppSQLite3Buffer sql;
    return !db_.execQuery(sql.format("Select * From AppDownloadHistory Where AppID = %lld;",
                                     static_cast<long long>(app_id)))
                .eof();
  });
}

bool CLocalDatabase::DeleteAppTask(plat::INT64 app_id) {
  return Run("DeleteAppTask", [&] {
    // Deleting a task that has no row counts as success. The check nests one Run in another, as in
    // SaveAppTask.
    if (AppTaskExists(app_id)) {
      CppSQLite3Buffer sql;
      db_.compileStatement(sql.format("delete From AppDownloadHistory Where AppID=%lld;",
                                      static_cast<long long>(app_id)))
          .execDML();
    }
    return true;
  });
}

// Rows are added to tasks, which is not cleared first. If reading fails midway, the records
// already added stay in the map although the result is false.
bool CLocalDatabase::LoadTaskList(AppTaskMap* tasks, TaskListKind kind) {
  return Run("LoadTaskList", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Query query =
        db_.execQuery(sql.format("Select * From AppDownloadHistory where Status!=%d;", kTaskHidden));
    for (; !query.eof(); query.nextRow()) {
      auto task = std::make_shared<AppTaskInfo>();
      ReadTaskRow(query, task.get());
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
        // The stored state is kept, and FromHistory and Opt stay as the new record was created
        // with.
        case TaskListKind::kWithStatus:
          break;
      }
      // emplace does not replace: a key already in the map keeps its old record and the new one is
      // dropped. std::move is only a cast here, so task->Key can still be read for the other
      // argument.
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
    // count(*) without Group By yields exactly one row even for an empty table, so no eof check is
    // needed. Every state but the hidden one is counted.
    CppSQLite3Query query = db_.execQuery(sql.format(
        "Select count(*) as taskNum From AppDownloadHistory where Status!=%d;", kTaskHidden));
    *count = query.getIntField(L"taskNum");
    return true;
  });
}

std::unique_ptr<AppTaskInfo> CLocalDatabase::LoadAppTask(plat::INT64 app_id) {
  std::unique_ptr<AppTaskInfo> task;
  Run("LoadAppTask", [&] {
    CppSQLite3Buffer sql;
    // Searches by id alone, so a hidden task is returned too, and its state comes back as stored,
    // without the history or resume mapping.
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
