// Download throughput of a 512 MiB file from storesim on loopback: the download control
// (worker, 204800-byte blocks, progress messages to its window) beside curl fetching the same
// URL in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "devicelink/download/download_manager.h"
#include "platform/base/code_page.h"
#include "tools/storesim/store_sim_process.h"

namespace {

constexpr long long kSize = 512LL << 20;

// The server object is created on the first call and shared by both benchmarks; as a function
// static it is destroyed only after main returns.
storesim::StoreSimProcess& Sim() {
  static storesim::StoreSimProcess sim;
  return sim;
}

std::string Folder() {
  // The lambda runs once, so the directory is created a single time. The trailing slash lets
  // callers append a file name directly.
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "quil-download-bench";
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

std::string Url(const char* name) {
  // The size is part of the path: 512 << 20 gives /gen/536870912/curl.bin.
  return Sim().HttpBase() + "/gen/" + std::to_string(kSize) + "/" + name;
}

void BM_DownloadControl(benchmark::State& state) {
  if (!Sim().Running()) return state.SkipWithError("storesim did not start");
  const std::wstring url = plat::Utf8ToWide(Url("control.bin"));
  for (auto _ : state) {
    // Built anew for each download because the call takes a pointer to a string it may change.
    std::wstring folder = plat::Utf8ToWide(Folder());
    const auto result = CDownloadManager::GetInstance()->CreateDownloadControl(&folder, nullptr, L"", url, kSize);
    if (result != plat::S_OK) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Curl(benchmark::State& state) {
  if (!Sim().Running()) return state.SkipWithError("storesim did not start");
  // With -f curl exits non-zero on an HTTP error, so an error page is not counted as a download.
  // The quotes keep the shell from splitting the path or the URL.
  const std::string command = "curl -s -f -o '" + Folder() + "curl.bin' '" + Url("curl.bin") + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_DownloadControl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The error_code overload keeps a failed cleanup from throwing after the results are printed.
  std::error_code error;
  std::filesystem::remove_all(Folder(), error);
  return 0;
}
