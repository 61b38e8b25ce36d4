// Storing and loading 10,000 tasks of the download history in a working copy of kv.db.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "foundation/database/local_database.h"
#include "platform/file/known_folders.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTasks = 10000;

// A temporary folder with a random number in its name, removed with its content on destruction.
// Declare it before the database opened in it, so that the database is destroyed first.
struct WorkingCopy {
  WorkingCopy()
      : folder(fs::temp_directory_path() / ("localdb-bench-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder);
  }
  ~WorkingCopy() { fs::remove_all(folder); }
  std::unique_ptr<CLocalDatabase> Open() const {
    return std::make_unique<CLocalDatabase>(
        plat::GetProgramFolder() + L"kv.db", (folder / "kv.db").wstring());
  }
  fs::path folder;
};

AppTaskInfo MakeTask(int i) {
  AppTaskInfo task;
  // Each i gets its own key, 1000000 to 1009999, so no task shares a key with another.
  task.Key = 1000000 + i;
  task.State = 3;
  task.Name = L"App " + std::to_wstring(i);
  task.PackageName = L"com.example.app" + std::to_wstring(i);
  task.VersionName = L"1.0." + std::to_wstring(i);
  task.DownloadUrl = L"http://127.0.0.1/apk/" + std::to_wstring(i) + L".apk";
  task.ApkPath = L"/home/user/.local/share/Dunmerra/download/app" + std::to_wstring(i) + L".apk";
  task.Size = 5000000 + i;
  return task;
}

void BM_StoreTasks(benchmark::State& state) {
  for (auto _ : state) {
    // Creating the folder and opening the database are kept out of the measured time.
    state.PauseTiming();
    WorkingCopy copy;
    auto database = copy.Open();
    state.ResumeTiming();
    for (int i = 0; i < kTasks; ++i) {
      if (!database->SaveAppTask(MakeTask(i))) {
        state.SkipWithError("SaveAppTask failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
// One iteration already stores 10,000 tasks, so the count is fixed instead of being left to the
// library.
BENCHMARK(BM_StoreTasks)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadTasks(benchmark::State& state) {
  WorkingCopy copy;
  auto database = copy.Open();
  // Filled once, before the timed loop. Results are not looked at here; a task that was not stored
  // shows up in the size check below.
  for (int i = 0; i < kTasks; ++i) {
    database->SaveAppTask(MakeTask(i));
  }
  for (auto _ : state) {
    AppTaskMap tasks;
    database->GetAppTaskListWithStatus(&tasks);
    if (tasks.size() != kTasks) {
      state.SkipWithError("wrong task count");
      return;
    }
    // Keeps the compiler from dropping a load whose result is not used.
    benchmark::DoNotOptimize(tasks);
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_LoadTasks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
