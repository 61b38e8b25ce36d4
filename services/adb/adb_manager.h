// CAdbManager: the services program's one server for the phone requests the GUI (and this
// program) sends as codes 0x7400-0x83FE. Three queues, each with its own lock: the install
// queue (one thread), the adb queue (one thread) and the agent queue (a pool of three
// workers, each with its own connection to the phone agent). A handler writes its answer
// into a tagged message that goes back to the GUI under the request's own code.
//
// Locks are held only for list operations: no queue lock is held while a socket is made, a
// handler runs or adb runs. Teardown sets the stop event and the adb stop event (so a running
// adb command ends at once), shuts the agent connections down (so a reply being waited for
// ends at once; the loops that talk to the phone look at the stop event between pieces) and
// joins every thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_socket.h"
#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "foundation/ipc/tagged_msg.h"
#include "platform/net/socket.h"
#include "platform/base/win_types.h"

namespace Poco {
class ThreadPool;
class Runnable;
}  // namespace Poco

// One queued request: owned by its queue, then by the worker that took it.
struct AdbRequest {
  int code = 0;
  std::unique_ptr<unsigned char[]> data;  // null when the payload is empty
  int length = 0;
  // Set by an agent worker just before its handler runs.
  CAdbSocket* agent_client = nullptr;
  plat::SOCKET agent_socket = plat::INVALID_SOCKET;
  // Handler results of -1 on the agent queue.
  int retry_count = 0;
  // The count of transfer cancels (0x7C0C) when the request was posted: a cancel that comes
  // later stops this transfer, and only transfers asked for before it.
  int cancel_mark = 0;
  // When it was posted (tick count): an agent request waits for the agent link only so long.
  plat::UINT64 posted_at = 0;
};

// Tag 255 of an install request (0x7400): kInstallPlain, or kInstallUnlessPresent for an
// install that may have reached the phone already (it was in flight when a run ended): a phone
// that holds the APK's package at its version is answered as installed, without a second
// install.
inline constexpr char kInstallPlain[] = "1";
inline constexpr char kInstallUnlessPresent[] = "2";

// Timing of the manager; the defaults are the production values, tests shorten them.
struct AdbManagerOptions {
  // The longest an agent worker waits between two looks at its queue (a queued request wakes
  // it at once), and how long it keeps an unused connection to the agent.
  plat::DWORD agent_poll_ms = 2000;
  // The longest an agent request waits for the agent link (its set-up installs and starts the
  // agent, twice when needed) before it is answered as failed.
  plat::DWORD agent_wait_ms = 120000;
  // The pause before the agent set-up's second attempt.
  plat::DWORD setup_retry_ms = 5000;
  // Pause between two requests of a busy queue.
  plat::DWORD busy_pause_ms = 10;
  // Receive time-out of an agent connection.
  plat::DWORD agent_receive_ms = 15000;
  // How long an agent reply may take to begin, and each further piece of it.
  plat::DWORD agent_reply_ms = 20000;
  plat::DWORD agent_data_ms = 5000;
  // How long each read of a screen capture may wait.
  plat::DWORD framebuffer_receive_ms = 10000;
  // The adb runs of the manager's executor.
  AdbExecutorOptions executor;
};

class CAdbManager : public CDHSingleton<CAdbManager> {
 public:
  using Handler = int (CAdbManager::*)(AdbRequest* request, CTaggedMsgBuilder* reply);

  explicit CAdbManager(AdbManagerOptions options = {});
  ~CAdbManager();
  CAdbManager(const CAdbManager&) = delete;
  CAdbManager& operator=(const CAdbManager&) = delete;

  // Fills the handler and priority maps and starts the threads (ThreadPoolProc).
  void Init();

  // Routes a request: 0x7400, 0x7401, 0x740E to the install queue, 0x7402-0x7BFF to the adb
  // queue, 0x7C00-0x83FE to the agent queue; other codes are dropped. The bytes are copied.
  void DispatchRequest(int code, const void* bytes, int length);
  void PostAdbInstallData(int code, const void* bytes, int length);
  void PostAdbData(int code, const void* bytes, int length);
  // 0x7C0C is not queued: it sets the transfer-cancel flag.
  void PostPrxData(const void* bytes, int length, int code);
  // 1 (to the front of its queue) for codes not in the priority map.
  int GetMsgPriority(int code) const;

  // A phone is reachable through adb under this serial: the executor selects it and the
  // agent set-up starts on a thread of its own. Agent requests wait for it (bounded by
  // agent_wait_ms); once it has failed they are answered at once as failed.
  void onResume(const std::wstring& serial);
  // The phone went or the GUI closes: every queued request is dropped, the agent is not ready.
  // Each resume and pause begins a new agent link: a set-up still running for an earlier one
  // changes nothing, and connections made for it are not used again.
  void onPause();
  std::wstring GetDeviceSerial();
  void ClearAllQueues();
  // True (and every queue emptied) when the device manager holds no phone.
  bool IsPhoneLeave();
  // Stops and joins every thread; idempotent.
  void StopAllThread();

  bool IsAgentReady() const { return mInitPryFinish.load() != 0; }
  // Whether the device manager holds a phone.
  static bool HoldsPhone();

  // The agent set-up thread's body: the set-up of one agent link, for the phone of this serial.
  int InitPrxThrdFun(int link, const std::wstring& serial);

 private:
  friend class CDHSingleton<CAdbManager>;
  friend class AdbManagerTest;
  class AgentWorker;
  // What a set-up thread is started with.
  struct SetupStart {
    CAdbManager* manager = nullptr;
    int link = 0;
    std::wstring serial;
  };
  using Queue = std::deque<std::unique_ptr<AdbRequest>>;

  // One of the two adb-side queues and its thread.
  struct AdbQueue {
    const char* name = "";  // "AdbThrdFun" or "AdbThrdFun2"
    CDHCriticalSection lock;
    Queue entries;
    plat::HANDLE event = nullptr;
    plat::HANDLE thread = nullptr;
  };

  void ThreadPoolProc();
  static plat::DWORD AdbThreadEntry(void* parameter);
  static plat::DWORD InitThreadEntry(void* parameter);
  void AdbThrdFun(AdbQueue* queue);
  void PrxThrdFun(int number);

  static std::unique_ptr<AdbRequest> MakeRequest(int code, const void* bytes, int length);
  void Enqueue(CDHCriticalSection* lock, Queue* queue, std::unique_ptr<AdbRequest> request);
  // Queues an agent request and wakes the agent workers.
  void EnqueueAgent(std::unique_ptr<AdbRequest> request);
  static void ClearQueue(CDHCriticalSection* lock, Queue* queue);
  // The front entry, or null when the queue is empty.
  static std::unique_ptr<AdbRequest> TakeFront(CDHCriticalSection* lock, Queue* queue);
  Handler FindHandler(int code) const;
  // Runs a handler; one that throws is logged and counts as failed without a retry
  // (kHandlerThrew), so no exception leaves a worker thread.
  static constexpr int kHandlerThrew = -2;
  int RunHandler(Handler handler, AdbRequest* request, CTaggedMsgBuilder* reply);
  static void SendReply(int code, const CTaggedMsgBuilder& reply);

  // An adb runner for one request, selecting the current phone. Each thread runs its own, so
  // a new phone's serial never changes a runner while it works.
  CAdbExecutor MakeExecutor();
  // The worker's agent connection: 0 with a connected socket, negative on failure.
  int CreateSocket(plat::SOCKET* socket);
  // Waits on the stop event; true when it is set.
  bool WaitStop(plat::DWORD milliseconds);
  // An agent worker's wait: until the program stops (false), the agent event is set (a request
  // was queued, or the link became ready or failed) or the time is over.
  bool WaitAgentWork(plat::DWORD milliseconds);
  // The front agent request when the agent link cannot serve it: the set-up of the current
  // link failed, or it waited longer than agent_wait_ms. Null otherwise.
  std::unique_ptr<AdbRequest> TakeUnreachable();
  // Answers a request without an agent connection: its handler's exchange fails at once, so the
  // GUI gets the handler's own failure answer (tag 14 "-1" and the echoed fields).
  void AnswerWithoutAgent(int number, CAdbSocket* client, std::unique_ptr<AdbRequest> request);
  // Runs work under the link lock when link is still the current link; false otherwise.
  bool ForCurrentLink(int link, const std::function<void()>& work);

  // --- Handlers (results: 0 or more answered, negative not answered on the adb queues) -------
  int InstallApp(AdbRequest* request, CTaggedMsgBuilder* reply);
  int UninstallApp(AdbRequest* request, CTaggedMsgBuilder* reply);
  int GetDeviceProps(AdbRequest* request, CTaggedMsgBuilder* reply);
  int GetAndroidVersion(AdbRequest* request, CTaggedMsgBuilder* reply);
  int DoNothing(AdbRequest* request, CTaggedMsgBuilder* reply);
  int GetScreenshot(AdbRequest* request, CTaggedMsgBuilder* reply);
  int RestoreAdbServer(AdbRequest* request, CTaggedMsgBuilder* reply);
  int StartMarketApp(AdbRequest* request, CTaggedMsgBuilder* reply);
  int InstallStoreApp(AdbRequest* request, CTaggedMsgBuilder* reply);
  int ExportFiles(AdbRequest* request, CTaggedMsgBuilder* reply);
  int ImportFiles(AdbRequest* request, CTaggedMsgBuilder* reply);
  // Media answers (each with the length header; the nested tag 39 list has none):
  //   0x7C02 list: tag 3 = 12; tag 14 = "0"/"-1" in 10 bytes; tag 13 (on "0") = the list JSON
  //          ("result", "total", "beginId", "endId", "data"), every page of it: the pages are
  //          asked for until the rows reach the agent's total, and a list of several pages is
  //          answered as one with "total" = its rows; tag 15 and tag 41 as the request sent them.
  //   0x7C03 thumbnails: tag 3 = 16; tag 15 and tag 41 (the connection generation) as the
  //          request sent them, each only when present; tag 39 (on success, when any thumbnail
  //          was saved) = id -> thumbnail path; tag 14 = "0"/"-1" in 10 bytes.
  //   0x7C05 delete: tag 3 = 11; tag 13 = the agent's answer (when it answered); tag 9 = the
  //          deleted phone paths joined by ';' (absent when none); tag 10 = their count, 4 bytes
  //          big-endian; tag 14 = "0" only when every file of the request was deleted, else "-1".
  int GetMediaDataById(AdbRequest* request, CTaggedMsgBuilder* reply);
  int GetMediaThumbByType(AdbRequest* request, CTaggedMsgBuilder* reply);
  int ExportPictures(AdbRequest* request, CTaggedMsgBuilder* reply);
  int DelFile(AdbRequest* request, CTaggedMsgBuilder* reply);
  // 0x7C07 app list: the agent's fragments go to the GUI as 0x7C08; the answer ends the list:
  // empty when the GUI got all of it, else tag 3 = 18 and tag 14 = "-1" (the list failed).
  int GetAppsList(AdbRequest* request, CTaggedMsgBuilder* reply);
  int GetTopApps(AdbRequest* request, CTaggedMsgBuilder* reply);
  int GetPhoneMemory(AdbRequest* request, CTaggedMsgBuilder* reply);

  // Transfers (file_transfer): the number of files that made it. An export tells whether a
  // cancel ended it; both count the files left out for their size (2 GiB or more: the agent's
  // offsets and sizes are 32-bit).
  int ExportRequest(AdbRequest* request, CTaggedMsgBuilder* reply, bool preview);
  int SendFileProxy2PC(std::vector<std::string>* produced, const std::wstring& type_text,
                       AdbRequest* request, const std::vector<std::string>& phone_paths,
                       const std::string& folder, bool preview, bool* cancelled, int* too_large);
  int SendFilePC2Proxy(const std::wstring& type_text, const std::vector<std::string>& pc_paths,
                       AdbRequest* request, int* too_large);
  // A transfer ends at its next piece when the program stops, the agent is gone, or a cancel
  // came after it was asked for.
  bool TransferStopped(const AdbRequest& request);
  bool TransferCancelled(const AdbRequest& request) const { return mStopOper.load() != request.cancel_mark; }

  // The agent workers' connections, so teardown can end a wait on any of them.
  void AddAgentSocket(plat::SOCKET socket);
  void CloseAgentSocket(plat::SOCKET* socket);

  AdbManagerOptions options_;

  plat::HANDLE stop_event_ = nullptr;
  AdbQueue adb_queue_;
  AdbQueue install_queue_;
  CDHCriticalSection agent_lock_;
  Queue agent_queue_;
  // Set when there may be agent work; an agent worker resets it before it looks at the queue,
  // so whatever is set after that look wakes it again.
  plat::HANDLE agent_event_ = nullptr;

  std::map<int, Handler> handlers_;
  std::map<int, int> priorities_;

  // Transfer cancels (0x7C0C) so far, and the agent-ready flag.
  std::atomic<int> mStopOper{0};
  std::atomic<int> mInitPryFinish{0};
  // The agent link: its number (a new one at each resume and pause) and whether its set-up
  // failed. Changed together with the ready flag under the link lock.
  CDHCriticalSection link_lock_;
  std::atomic<int> link_{0};
  std::atomic<bool> setup_failed_{false};

  CDHCriticalSection sockets_lock_;
  std::vector<plat::SOCKET> agent_sockets_;
  bool sockets_shut_ = false;  // under sockets_lock_

  std::unique_ptr<Poco::ThreadPool> mThreadPool;
  std::vector<std::unique_ptr<Poco::Runnable>> workers_;

  // Agent set-up threads, one per onResume; joined at teardown.
  CDHCriticalSection init_lock_;
  std::vector<plat::HANDLE> init_threads_;

  CDHCriticalSection serial_lock_;
  std::wstring serial_;

  CDHCriticalSection props_lock_;
  PhoneProperties props_;

  std::atomic<bool> started_{false};
  bool stopped_ = false;  // under init_lock_
};

// Queues a statistics record of the ADB manager with its time stamp.
void PostAdbStatistics(const std::wstring& record);
