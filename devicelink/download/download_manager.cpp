/*
 * Runs a download on a worker thread while the caller's thread blocks in a message loop.
 * RunDownload reserves the name and path, creates the window, lets AsyDownloadTask start the
 * worker and wait, then settles the file's fate and gives the reservation back. The worker reports
 * by messages to that window, and these or a WM_CLOSE decide the result. lock_ guards the
 * reservations; a separate shared counter tracks workers, which can outlive a cancelled wait.
 */
#include "devicelink/download/download_manager.h"

#include <chrono>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

// Bound on the wait for running workers at teardown.
constexpr plat::DWORD kWorkerTeardownWaitMs = 30000;

}  // namespace

CDownloadManager::~CDownloadManager() { WaitForWorkers(kWorkerTeardownWaitMs); }

plat::HRESULT CDownloadManager::CreateDownloadControl(std::wstring* folder,
                                                      plat::HWND progress_window,
                                                      const std::wstring& label,
                                                      const std::wstring& url,
                                                      std::int64_t expected_size) {
  if (url.empty() || !folder) return plat::E_INVALIDARG;
  const std::wstring path = CUtilityFuncs::GetLocalPathFromUrl(url, *folder);
  if (path.empty()) return plat::E_INVALIDARG;
  *folder = path;
  auto control =
      std::make_shared<CDownloadControl>(label, url, path, progress_window, expected_size);
  std::int64_t bytes = 0;
  plat::HRESULT result = RunDownload(control, &bytes);
  if (result >= 0 && bytes > 0 && expected_size > 0 && bytes != expected_size) {
    control->DiscardFile();
    result = plat::E_FAIL;
  }
  return result;
}

bool CDownloadManager::Register(const std::shared_ptr<CDownloadControl>& control) {
  std::lock_guard guard(lock_);
  const std::wstring& name = control->TransferName();
  // Both checks come before the first insert, so a refused control leaves no entry behind.
  // RunDownload must not unregister it, or it would free the running transfer's entries.
  if (files_.count(control->FilePath()) != 0) return false;
  if (name.empty() ? urls_.count(control->Url()) != 0 : names_.count(name) != 0) return false;
  if (name.empty()) {
    urls_.insert(control->Url());
  } else {
    names_.emplace(name, control);
  }
  files_.insert(control->FilePath());
  return true;
}

void CDownloadManager::Unregister(const CDownloadControl& control) {
  std::lock_guard guard(lock_);
  if (control.TransferName().empty()) {
    urls_.erase(control.Url());
  } else {
    names_.erase(control.TransferName());
  }
  files_.erase(control.FilePath());
}

plat::HRESULT CDownloadManager::RunDownload(const std::shared_ptr<CDownloadControl>& control,
                                            std::int64_t* bytes) {
  if (!Register(control)) return plat::QUIL_E_DOWNLOAD_RUNNING;
  const bool named = !control->TransferName().empty();
  // Another program's download of the same URL shows as its published window.
  if (!named && plat::FindWindow(kDownloadWndClass, control->Url().c_str()) != nullptr) {
    Unregister(*control);
    return plat::QUIL_E_DOWNLOAD_RUNNING;
  }
  plat::HRESULT result = plat::E_FAIL;
  if (control->CreateDownloadWindow(named ? control->TransferName() : control->Url()) != 0) {
    // A stop asked for before the window was there.
    if (control->StopRequested()) plat::PostMessage(control->Window(), plat::WM_CLOSE, 0, 0);
    result = AsyDownloadTask(control, bytes);
  }
  control->DestroyDownloadWindow();
  if (result == plat::S_OK && control->FileLostItsName()) {
    TraceLog("download file lost its name=[%s]", plat::WideToUtf8(control->FilePath()).c_str());
    result = plat::E_FAIL;
  }
  // A stopped transfer that keeps its file keeps what it wrote (its cancel ended the writes).
  const bool keep = result == plat::ERROR_CANCELLED && control->KeepsPartialFile();
  if (result != plat::S_OK && !keep) control->DiscardFile();
  // Given back last, so no other transfer can register this path while the file is still being
  // checked or deleted.
  Unregister(*control);
  return result;
}

plat::HRESULT CDownloadManager::AsyDownloadTask(const std::shared_ptr<CDownloadControl>& control,
                                                std::int64_t* bytes) {
  if (!control || !control->Window()) return plat::E_FAIL;
  auto* start = new WorkerStart{control, workers_};
  {
    std::lock_guard guard(workers_->lock);
    // Counted before the thread exists, so WaitForWorkers cannot see zero while a worker is
    // starting; a failed CreateThread takes it back.
    ++workers_->running;
  }
  plat::HANDLE thread = plat::CreateThread(&CDownloadManager::DownloadThreadProc, start, nullptr);
  if (!thread) {
    delete start;
    std::lock_guard guard(workers_->lock);
    --workers_->running;
    return plat::E_FAIL;
  }
  plat::CloseHandle(thread);

  plat::HRESULT result = plat::E_FAIL;
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    // The loop takes messages for every window of this thread, so other windows keep working, but
    // only this transfer's messages may decide the result.
    if (msg.hwnd == control->Window()) {
      if (msg.message == WM_DOWNLOAD_DONE) {
        if (bytes) *bytes = static_cast<std::int64_t>(msg.lParam);
        result = plat::S_OK;
        plat::PostQuitMessage(0);
      } else if (msg.message == WM_DOWNLOAD_FAILED) {
        result = plat::E_FAIL;
        plat::PostQuitMessage(0);
      } else if (msg.message == plat::WM_CLOSE) {
        // Cancel returns with writes to the file ended, though the worker may still be running, so
        // RunDownload can delete or keep the file at once.
        control->Cancel();
        result = plat::ERROR_CANCELLED;
        plat::PostQuitMessage(0);
      }
    }
    plat::DispatchMessage(&msg);
  }
  control->PostProgressNotice(0, result == plat::S_OK ? 100 : control->last_percent_);
  return result;
}

plat::DWORD CDownloadManager::DownloadThreadProc(void* parameter) {
  auto* start = static_cast<WorkerStart*>(parameter);
  // False means the URL could not be opened and no end message was sent; without this post the
  // loop would go on waiting.
  if (start->control && !start->control->Download()) {
    plat::PostMessage(start->control->Window(), WM_DOWNLOAD_FAILED, 0, 0);
  }
  // The counter is held apart because start may own its last reference. Deleting start first also
  // drops the worker's hold on the control before the count falls.
  const auto workers = start->workers;
  delete start;
  {
    std::lock_guard guard(workers->lock);
    --workers->running;
  }
  workers->changed.notify_all();
  return 0;
}

bool CDownloadManager::CloseDownloadWindow(const std::wstring& url) {
  if (url.empty()) return false;
  const plat::HWND window = plat::FindWindow(kDownloadWndClass, url.c_str());
  if (!window) return false;
  return plat::PostMessage(window, plat::WM_CLOSE, 0, 0) != plat::FALSE;
}

bool CDownloadManager::StopTransfer(const std::wstring& name) {
  std::shared_ptr<CDownloadControl> control;
  {
    std::lock_guard guard(lock_);
    const auto found = names_.find(name);
    // The map holds weak pointers, so lock() yields null once the control is gone. RequestStop
    // runs after lock_ is released, on a control this shared_ptr keeps alive.
    if (found != names_.end()) control = found->second.lock();
  }
  if (!control) return false;
  control->RequestStop();
  return true;
}

bool CDownloadManager::WaitForWorkers(plat::DWORD milliseconds) {
  std::unique_lock guard(workers_->lock);
  // The predicate is tested before waiting and after each wake-up, so a count already at zero
  // returns at once.
  return workers_->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                    [&] { return workers_->running == 0; });
}
