// Blocking downloads: the calling thread hands the transfer to a worker thread and runs a
// message loop for the transfer's hidden window until the worker reports the end or someone
// posts WM_CLOSE to the window (CloseDownloadWindow, StopTransfer). A transfer is known by its
// name when it has one (a task's transfers: several may fetch one URL), else by its URL, which
// is then fetched by one download at a time. A target file has one writer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "devicelink/download/download_control.h"
#include "foundation/base/singleton.h"

class CDownloadManager : public CDHSingleton<CDownloadManager> {
 public:
  // Waits (bounded) for the workers still running.
  virtual ~CDownloadManager();

  // Downloads url into folder (empty: the temp folder) and returns the file's full path
  // through folder. progress_window, when given, receives kMsgDownloadProgressNotice.
  // S_OK; E_INVALIDARG for an empty URL or a URL that names no file; QUIL_E_DOWNLOAD_RUNNING
  // while the same URL or file is being fetched; ERROR_CANCELLED when cancelled; E_FAIL for a
  // failed transfer or one whose size differs from a positive expected_size. A download that
  // does not succeed leaves no file behind.
  plat::HRESULT CreateDownloadControl(std::wstring* folder, plat::HWND progress_window,
                                      const std::wstring& label, const std::wstring& url,
                                      std::int64_t expected_size);

  // Runs a prepared control: the duplicate check and registration as one locked step, the
  // window, the transfer, the window's end; the file of a transfer that did not succeed is
  // deleted, except that of a stopped one that keeps its file. A transfer whose file lost its
  // name meanwhile fails. Results as CreateDownloadControl's (QUIL_E_DOWNLOAD_RUNNING for a
  // name that is running), without the size check.
  plat::HRESULT RunDownload(const std::shared_ptr<CDownloadControl>& control, std::int64_t* bytes);

  // The waiting loop on the thread that created the control's window.
  plat::HRESULT AsyDownloadTask(const std::shared_ptr<CDownloadControl>& control,
                                std::int64_t* bytes);

  // Posts WM_CLOSE to the window of the download of url; false for an empty URL or none.
  // Transfers with a name of their own are not reached by their URL.
  bool CloseDownloadWindow(const std::wstring& url);
  // Stops the running transfer of this name; false when none runs.
  bool StopTransfer(const std::wstring& name);

  // True once every worker thread has ended (false when milliseconds passed first).
  bool WaitForWorkers(plat::DWORD milliseconds);

 private:
  friend class CDHSingleton<CDownloadManager>;
  CDownloadManager() = default;

  static plat::DWORD DownloadThreadProc(void* parameter);
  bool Register(const std::shared_ptr<CDownloadControl>& control);
  void Unregister(const CDownloadControl& control);

  // Shared with the workers, so a worker that outlives the manager still has it.
  struct WorkerCount {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
  };

  // What a worker thread is started with.
  struct WorkerStart {
    std::shared_ptr<CDownloadControl> control;
    std::shared_ptr<WorkerCount> workers;
  };

  std::mutex lock_;
  std::shared_ptr<WorkerCount> workers_ = std::make_shared<WorkerCount>();
  std::set<std::wstring> urls_;
  std::map<std::wstring, std::weak_ptr<CDownloadControl>> names_;
  std::set<std::wstring> files_;
};
