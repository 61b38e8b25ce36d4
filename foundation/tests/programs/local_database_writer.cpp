// Test peer: a second program on the same working copy of kv.db.
//   local_database_writer hold <shipped> <working> <milliseconds> <marker file>
//     takes the write lock, creates the marker file, keeps the lock that long, then commits
//     one task row (id 1).
//   local_database_writer write <shipped> <working> <first id> <count>
//     saves count tasks through CLocalDatabase; exit code 1 when any save failed.
//   local_database_writer keep <shipped> <working> <ready file> <go file>
//     opens CLocalDatabase, creates the ready file, waits (up to 60 s) for the go file, then
//     saves tasks 500 and 501 and a statistics record; exit code 1 when any save failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/database/local_database.h"
#include "platform/base/code_page.h"

namespace {

bool SaveTasks(CLocalDatabase& database, long long first, int count) {
  for (int i = 0; i < count; ++i) {
    AppTaskInfo task;
    task.Key = first + i;
    task.State = 3;
    task.Name = L"task " + std::to_wstring(task.Key);
    if (!database.SaveAppTask(task)) {
      return false;
    }
  }
  return true;
}

bool Exists(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "hold") {
    CppSQLite3DB db;
    db.open(argv[3]);
    db.execDML("BEGIN EXCLUSIVE;");
    db.execDML("INSERT INTO AppDownloadHistory (AppID, Status) VALUES (1, 3);");
    if (FILE* marker = std::fopen(argv[5], "w")) {
      std::fclose(marker);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    db.execDML("COMMIT;");
    return 0;
  }
  if (mode == "write") {
    CLocalDatabase database(plat::Utf8ToWide(argv[2]), plat::Utf8ToWide(argv[3]));
    return SaveTasks(database, std::atoll(argv[4]), std::atoi(argv[5])) ? 0 : 1;
  }
  if (mode == "keep") {
    CLocalDatabase database(plat::Utf8ToWide(argv[2]), plat::Utf8ToWide(argv[3]));
    if (FILE* ready = std::fopen(argv[4], "w")) {
      std::fclose(ready);
    }
    for (int waited = 0; !Exists(argv[5]) && waited < 3000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool saved = SaveTasks(database, 500, 2) &&
                       database.AddPingback(L"wendalapp.1.1?logtype=2&from=keep");
    return saved ? 0 : 1;
  }
  return 2;
}
