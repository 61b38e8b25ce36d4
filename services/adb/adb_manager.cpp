// CAdbManager: queues, their threads, routing, pause and resume, teardown.
#include "services/adb/adb_manager.h"

#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <cstring>
#include <exception>

#include "devicelink/adb/adb_constants.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/net/socket_shutdown.h"
#include "platform/thread/thread.h"
#include "services/usb/device_manager.h"

namespace {

// Each worker keeps its pool thread until the stop event is set, so the pool needs one thread per
// worker: this number is both its minimum and its maximum.
constexpr int kAgentWorkers = 3;
constexpr int kPoolIdleSeconds = 60;
// The first buffer of a reply builder.
constexpr plat::DWORD kReplyBuffer = 1024;

}  // namespace

// Runs one agent worker on the pool.
class CAdbManager::AgentWorker : public Poco::Runnable {
 public:
  // The manager is borrowed and must outlive the run; the number serves the log lines.
  AgentWorker(CAdbManager* manager, int number) : manager_(manager), number_(number) {}
  void run() override { manager_->PrxThrdFun(number_); }

 private:
  CAdbManager* manager_;
  int number_;
};

CAdbManager::CAdbManager(AdbManagerOptions options)
    : options_(std::move(options)) {
  // The names appear in the log lines of the threads. The events are manual-reset and start unset:
  // a waiting thread has to reset them itself.
  adb_queue_.name = "AdbThrdFun";
  install_queue_.name = "AdbThrdFun2";
  adb_queue_.event = plat::CreateEvent(plat::TRUE, plat::FALSE);
  install_queue_.event = plat::CreateEvent(plat::TRUE, plat::FALSE);
  agent_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
}

// The threads wait on these events, so they are joined before the handles are closed. The queues
// are cleared here as well, because StopAllThread returns early when nothing was started.
CAdbManager::~CAdbManager() {
  StopAllThread();
  ClearAllQueues();
  plat::CloseHandle(adb_queue_.event);
  plat::CloseHandle(install_queue_.event);
  plat::CloseHandle(agent_event_);
}

// The tables are filled before ThreadPoolProc starts the threads, which read them without a lock.
void CAdbManager::Init() {
  handlers_ = {
      {kMsgInstallApp, &CAdbManager::InstallApp},
      {kMsgUninstallApp, &CAdbManager::UninstallApp},
      {kMsgDeviceProps, &CAdbManager::GetDeviceProps},
      {kMsgAndroidVersion, &CAdbManager::GetAndroidVersion},
      {kMsgAdbNoop1, &CAdbManager::DoNothing},
      {kMsgScreenshot, &CAdbManager::GetScreenshot},
      {kMsgAdbNoop2, &CAdbManager::DoNothing},
      {kMsgAdbNoop3, &CAdbManager::DoNothing},
      {kMsgRestoreAdb, &CAdbManager::RestoreAdbServer},
      {kMsgStartMarketApp, &CAdbManager::StartMarketApp},
      {kMsgAdbNoop4, &CAdbManager::DoNothing},
      {kMsgInstallStoreApp, &CAdbManager::InstallStoreApp},
      {kMsgExportFiles, &CAdbManager::ExportFiles},
      {kMsgImportFiles, &CAdbManager::ImportFiles},
      {kMsgMediaList, &CAdbManager::GetMediaDataById},
      {kMsgMediaThumbs, &CAdbManager::GetMediaThumbByType},
      {kMsgExportPictures, &CAdbManager::ExportPictures},
      {kMsgDeleteFiles, &CAdbManager::DelFile},
      {kMsgAppList, &CAdbManager::GetAppsList},
      {kMsgTopApps, &CAdbManager::GetTopApps},
      {kMsgStorage, &CAdbManager::GetPhoneMemory},
  };
  // Priority 1 puts a request at the front of its queue and 0 at the back. A code left out of this
  // table counts as 1, so ordinary codes have to be entered with 0.
  priorities_ = {{kMsgDeviceProps, 1}, {kMsgStorage, 1}, {kMsgInstallApp, 0},
                 {kMsgUninstallApp, 0}, {kMsgTopApps, 0}};
  for (int code = kMsgAndroidVersion; code <= static_cast<int>(kMsgAdbNoop4); ++code) priorities_[code] = 0;
  for (int code = kMsgExportFiles; code <= static_cast<int>(kMsgDeleteFiles); ++code) priorities_[code] = 0;
  ThreadPoolProc();
}

// A second call returns at once. The stop event is created before the first thread, since all of
// them wait on it.
void CAdbManager::ThreadPoolProc() {
  if (started_.exchange(true)) return;
  stop_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  ClearAllQueues();
  for (AdbQueue* queue : {&adb_queue_, &install_queue_}) {
    struct Start {
      CAdbManager* manager;
      AdbQueue* queue;
    };
    // The new thread takes over the Start block and frees it when its loop ends.
    queue->thread = plat::CreateThread(&CAdbManager::AdbThreadEntry, new Start{this, queue}, nullptr);
  }
  try {
    mThreadPool = std::make_unique<Poco::ThreadPool>(kAgentWorkers, kAgentWorkers, kPoolIdleSeconds);
    for (int number = 1; number <= kAgentWorkers; ++number) {
      // The pool keeps just a reference to the runnable, so workers_ owns it until the pool has
      // been joined.
      workers_.push_back(std::make_unique<AgentWorker>(this, number));
      mThreadPool->start(*workers_.back());
    }
  } catch (const Poco::NoThreadAvailableException&) {
    // The exception ends here: the adb and install threads are already running, and agent workers
    // started before it go on.
    TraceLog("CAdbManager::ThreadPoolProc: No more threads are available!");
  } catch (...) {
    TraceLog("CAdbManager::ThreadPoolProc: wrong exception thrown!");
  }
}

plat::DWORD CAdbManager::AdbThreadEntry(void* parameter) {
  struct Start {
    CAdbManager* manager;
    AdbQueue* queue;
  };
  std::unique_ptr<Start> start(static_cast<Start*>(parameter));
  start->manager->AdbThrdFun(start->queue);
  return 0;
}

// --- Posting -------------------------------------------------------------------------------

void CAdbManager::DispatchRequest(int code, const void* bytes, int length) {
  const auto value = static_cast<std::uint32_t>(code);
  // Tested ahead of the ranges, so these three go to the install queue whatever the ranges cover;
  // a long install then does not hold up the adb queue. A code that matches no branch is dropped.
  if (value == kMsgInstallApp || value == kMsgUninstallApp || value == kMsgInstallStoreApp) {
    PostAdbInstallData(code, bytes, length);
  } else if (value >= kMsgAdbQueueFirst && value <= kMsgAdbQueueLast) {
    PostAdbData(code, bytes, length);
  } else if (value >= kMsgAgentQueueFirst && value <= kMsgAgentDispatchLast) {
    PostPrxData(bytes, length, code);
  }
}

// Copies the caller's bytes, so the buffer may be released after the post. The array is
// zero-filled and one byte longer than the data: 5 bytes get an array of 6 whose last is 0, while
// length stays 5. With a null pointer or a length of 0 or less, data stays null.
std::unique_ptr<AdbRequest> CAdbManager::MakeRequest(int code, const void* bytes, int length) {
  auto request = std::make_unique<AdbRequest>();
  request->code = code;
  if (length > 0 && bytes != nullptr) {
    request->data = std::make_unique<unsigned char[]>(static_cast<size_t>(length) + 1);
    std::memcpy(request->data.get(), bytes, static_cast<size_t>(length));
    request->length = length;
  }
  return request;
}

// Requests of priority 1 overtake one another too: A and then B, both posted with 1, are served B,
// A. Setting the queue's event is left to the caller, which lets a retry be queued without waking
// a worker.
void CAdbManager::Enqueue(CDHCriticalSection* lock, Queue* queue, std::unique_ptr<AdbRequest> request) {
  const bool front = GetMsgPriority(request->code) == 1;
  CDHAutoLock guard(lock);
  if (front) {
    queue->push_front(std::move(request));
  } else {
    queue->push_back(std::move(request));
  }
}

void CAdbManager::PostAdbInstallData(int code, const void* bytes, int length) {
  TraceLog("CAdbManager::PostAdbInstallData msg:%ld, size:%d", static_cast<long>(code), length);
  Enqueue(&install_queue_.lock, &install_queue_.entries, MakeRequest(code, bytes, length));
  // Set after the entry is in the queue, so the thread that wakes finds it.
  plat::SetEvent(install_queue_.event);
}

void CAdbManager::PostAdbData(int code, const void* bytes, int length) {
  TraceLog("CAdbManager::PostAdbData msg:%ld, size:%d", static_cast<long>(code), length);
  Enqueue(&adb_queue_.lock, &adb_queue_.entries, MakeRequest(code, bytes, length));
  plat::SetEvent(adb_queue_.event);
}

void CAdbManager::PostPrxData(const void* bytes, int length, int code) {
  TraceLog("CAdbManager::PostPrxData msg:%ld, size:%d", static_cast<long>(code), length);
  // A cancel is not queued, as it would wait behind the transfer it is meant for. It raises the
  // counter instead: a request posted at count 2 keeps mark 2, the cancel makes it 3, and requests
  // posted later carry 3.
  if (static_cast<std::uint32_t>(code) == kMsgCancelTransfer) {
    mStopOper.fetch_add(1);
    return;
  }
  std::unique_ptr<AdbRequest> request = MakeRequest(code, bytes, length);
  request->cancel_mark = mStopOper.load();
  // The start of the agent_wait_ms limit. A retry keeps this time, so trying again does not extend
  // the limit.
  request->posted_at = plat::GetTickCount64();
  EnqueueAgent(std::move(request));
}

// New posts and retries after a failed exchange both pass here; the cancel mark and the posting
// time are set earlier, in PostPrxData, so a retry keeps its own.
void CAdbManager::EnqueueAgent(std::unique_ptr<AdbRequest> request) {
  Enqueue(&agent_lock_, &agent_queue_, std::move(request));
  plat::SetEvent(agent_event_);
}

int CAdbManager::GetMsgPriority(int code) const {
  const auto it = priorities_.find(code);
  return it == priorities_.end() ? 1 : it->second;
}

// Null for a code without a handler. The adb threads then send no reply, while an agent worker
// sends an empty one.
CAdbManager::Handler CAdbManager::FindHandler(int code) const {
  const auto it = handlers_.find(code);
  return it == handlers_.end() ? nullptr : it->second;
}

// Keeps an exception of a handler from ending the thread. The separate result lets an agent worker
// tell a throw from -1, which means a failed connection and leads to a retry.
int CAdbManager::RunHandler(Handler handler, AdbRequest* request, CTaggedMsgBuilder* reply) {
  try {
    return (this->*handler)(request, reply);
  } catch (const std::exception& error) {
    TraceLog("CAdbManager handler of msg:%ld threw: %s", static_cast<long>(request->code), error.what());
  } catch (...) {
    TraceLog("CAdbManager handler of msg:%ld threw", static_cast<long>(request->code));
  }
  return kHandlerThrew;
}

void CAdbManager::ClearQueue(CDHCriticalSection* lock, Queue* queue) {
  // Declared outside the locked block, so the requests are destroyed after the lock is released
  // and posters do not wait for it.
  Queue dropped;
  {
    CDHAutoLock guard(lock);
    dropped.swap(*queue);
  }
}

// The test for empty and the removal share one lock, so two workers cannot take the same request.
// Null means the queue was empty.
std::unique_ptr<AdbRequest> CAdbManager::TakeFront(CDHCriticalSection* lock, Queue* queue) {
  CDHAutoLock guard(lock);
  if (queue->empty()) return nullptr;
  std::unique_ptr<AdbRequest> request = std::move(queue->front());
  queue->pop_front();
  return request;
}

// The locks are taken one after the other and not nested, so no lock order arises between the
// queues.
void CAdbManager::ClearAllQueues() {
  ClearQueue(&adb_queue_.lock, &adb_queue_.entries);
  ClearQueue(&agent_lock_, &agent_queue_);
  ClearQueue(&install_queue_.lock, &install_queue_.entries);
}

// --- Phone state ---------------------------------------------------------------------------

bool CAdbManager::HoldsPhone() {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  // A non-null result of IsBusy is what counts as a phone being held.
  return devices != nullptr && devices->IsBusy() != nullptr;
}

// More than a test: when no phone is held it also empties all three queues, so a call from one
// thread drops the requests waiting for the others.
bool CAdbManager::IsPhoneLeave() {
  if (HoldsPhone()) return false;
  ClearAllQueues();
  return true;
}

void CAdbManager::onResume(const std::wstring& serial) {
  TraceLog("CAdbManager onResume begin");
  {
    CDHAutoLock guard(&serial_lock_);
    serial_ = serial;
  }
  int link = 0;
  {
    CDHAutoLock guard(&link_lock_);
    // fetch_add gives the old value, so 1 is added: from 4, both link_ and link become 5. The
    // number ties the set-up thread to this resume, and a later pause or resume makes it stale.
    link = link_.fetch_add(1) + 1;
    setup_failed_.store(false);
  }
  {
    CDHAutoLock guard(&init_lock_);
    // Set-up threads of earlier resumes that have ended are let go of.
    std::erase_if(init_threads_, [](plat::HANDLE thread) {
      // A wait of 0 just polls, so a set-up thread that is still running stays in the list and
      // does not delay this resume.
      if (plat::WaitForSingleObject(thread, 0) != plat::WAIT_OBJECT_0) return false;
      plat::CloseHandle(thread);
      return true;
    });
    auto start = std::make_unique<SetupStart>(SetupStart{this, link, serial});
    // Once stopped_ is set no thread is created, and the start block is freed here. When creation
    // succeeds the block belongs to the thread, hence the release.
    plat::HANDLE thread = stopped_ ? nullptr : plat::CreateThread(&CAdbManager::InitThreadEntry, start.get(), nullptr);
    if (thread != nullptr) {
      start.release();
      init_threads_.push_back(thread);
    }
  }
  TraceLog("CAdbManager onResume end");
}

// Raising the link number makes ForCurrentLink refuse work of the old link and makes workers close
// their old connections. Clearing mInitPryFinish keeps them from connecting until a set-up has
// finished.
void CAdbManager::onPause() {
  TraceLog("CAdbManager onPause begin");
  ClearAllQueues();
  {
    CDHAutoLock guard(&link_lock_);
    link_.fetch_add(1);
    mInitPryFinish.store(0);
    setup_failed_.store(false);
  }
  TraceLog("CAdbManager onPause end");
}

// Runs the work under the link lock, so a pause or resume cannot change the link between the test
// and the end of the work. It also holds those calls up, so the work should be short. False means
// that it did not run.
bool CAdbManager::ForCurrentLink(int link, const std::function<void()>& work) {
  CDHAutoLock guard(&link_lock_);
  if (link_.load() != link) return false;
  work();
  return true;
}

CAdbExecutor CAdbManager::MakeExecutor() { return CAdbExecutor(GetDeviceSerial(), options_.executor); }

// Returns a copy made under the lock, since onResume may replace the serial meanwhile.
std::wstring CAdbManager::GetDeviceSerial() {
  CDHAutoLock guard(&serial_lock_);
  return serial_;
}

// With 0 this polls for the stop; with a longer time it is a pause that teardown cuts short.
bool CAdbManager::WaitStop(plat::DWORD milliseconds) {
  return plat::WaitForSingleObject(stop_event_, milliseconds) == plat::WAIT_OBJECT_0;
}

// False only when the stop event ended the wait. It stands first because the lowest signalled
// index is reported, so a stop wins over waiting work. A timeout gives true as well, which lets
// the worker make its regular checks.
bool CAdbManager::WaitAgentWork(plat::DWORD milliseconds) {
  const plat::HANDLE events[] = {stop_event_, agent_event_};
  return plat::WaitForMultipleObjects(2, events, plat::FALSE, milliseconds) != plat::WAIT_OBJECT_0;
}

// --- Replies -------------------------------------------------------------------------------

void CAdbManager::SendReply(int code, const CTaggedMsgBuilder& reply) {
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (channel == nullptr) return;
  // A reply without content still goes out, as a null pointer with size 0, so the GUI receives the
  // message code.
  const plat::LRESULT sent =
      channel->SendCopyDataToUI(reply.Size(), static_cast<plat::DWORD>(code), reply.Size() > 0 ? reply.Data() : nullptr);
  // The GUI bounds its own wait for the answer; what it never got is at least in the log.
  if (sent == 0 || sent == plat::E_FAIL) {
    TraceLog("CAdbManager reply msg:%ld of %u bytes not taken by the GUI (%s)", static_cast<long>(code),
             static_cast<unsigned>(reply.Size()), sent == 0 ? "not in time" : "no window");
  }
}

// --- The adb and install threads -----------------------------------------------------------

void CAdbManager::AdbThrdFun(AdbQueue* queue) {
  const std::string name = queue->name;
  const std::string prefix = "CAdbManager::" + name;
  TraceLog("%s Begin", name.c_str());
  // The first pass does not wait: it looks at the queue right away and goes on to an unlimited
  // wait if nothing is there.
  plat::DWORD timeout = 0;
  for (;;) {
    const plat::HANDLE events[] = {stop_event_, queue->event};
    const plat::DWORD woke = plat::WaitForMultipleObjects(2, events, plat::FALSE, timeout);
    if (woke == plat::WAIT_OBJECT_0) break;
    // Reset before the queue is looked at. A request posted after the look sets the event again;
    // resetting after the look could lose that wake-up and leave the request lying.
    if (woke == plat::WAIT_OBJECT_0 + 1) plat::ResetEvent(queue->event);

    std::unique_ptr<AdbRequest> request = TakeFront(&queue->lock, &queue->entries);
    if (request == nullptr) {
      timeout = plat::INFINITE;
      continue;
    }
    // One wake-up may stand for several requests. With three posted before the thread wakes, the
    // event is reset on the first pass, and the other two are reached through this short timeout.
    timeout = options_.busy_pause_ms;
    TraceLog("%s msg:%ld, size:%d", prefix.c_str(), static_cast<long>(request->code), request->length);
    // Tested before the handler, to drop a request whose phone has gone, and again after it, to
    // drop the reply.
    if (IsPhoneLeave()) {
      TraceLog("%s IsPhoneLeave!", prefix.c_str());
      continue;
    }
    CTaggedMsgBuilder reply;
    // Stays -1 when no handler is found, so such a request gets no reply; results of 0 and above
    // are answered.
    int result = -1;
    if (Handler handler = FindHandler(request->code)) {
      TraceLog("%s func begin msg  : %ld", prefix.c_str(), static_cast<long>(request->code));
      result = RunHandler(handler, request.get(), &reply);
      TraceLog("%s func end msg  : %ld", prefix.c_str(), static_cast<long>(request->code));
    } else {
      TraceLog("%s fun not found!", prefix.c_str());
    }
    if (IsPhoneLeave()) {
      TraceLog("%s IsPhoneLeave2!", prefix.c_str());
    } else if (result >= 0) {
      SendReply(request->code, reply);
    }
  }
  TraceLog("%s End", name.c_str());
}

// --- The agent workers ---------------------------------------------------------------------

void CAdbManager::PrxThrdFun(int number) {
  TraceLog("PrxThrdFun thread %d, Begin", number);
  // Each worker has its own client and at most one connection, which is kept across requests. The
  // queue and its event are shared by the workers.
  CAdbSocket client(options_.agent_data_ms, options_.agent_reply_ms);
  plat::SOCKET socket = plat::INVALID_SOCKET;
  int socket_link = 0;  // the agent link the connection was made for
  plat::UINT64 used_at = 0;  // when the connection last served a request
  auto close_socket = [this, &socket] { CloseAgentSocket(&socket); };
  plat::DWORD wait = 0;
  while (WaitAgentWork(wait)) {
    // Reset before the queue is looked at: a request queued after the look sets it again.
    plat::ResetEvent(agent_event_);
    // A connection of an earlier link reaches the agent of a phone that has gone.
    if (socket != plat::INVALID_SOCKET && socket_link != link_.load()) {
      TraceLog("PrxThrdFun::PrxThrdFun thread %d, connection of an earlier phone closed", number);
      close_socket();
    }
    if (mInitPryFinish.load() == 0) {
      // While the agent is not ready, requests stay queued for the set-up to finish. Those taken
      // here have waited too long, or their set-up failed, and are answered one per pass.
      if (std::unique_ptr<AdbRequest> unreachable = TakeUnreachable()) {
        AnswerWithoutAgent(number, &client, std::move(unreachable));
        wait = options_.busy_pause_ms;
        continue;
      }
      TraceLog("CAdbManager::PrxThrdFun mInitPryFinish False!");
      wait = options_.agent_poll_ms;
      continue;
    }
    bool empty = false;
    {
      CDHAutoLock guard(&agent_lock_);
      empty = agent_queue_.empty();
    }
    if (empty) {
      // A connection nobody used for a whole idle wait is given up.
      if (socket != plat::INVALID_SOCKET && plat::GetTickCount64() - used_at >= options_.agent_poll_ms) close_socket();
      // The wait ends early when a request is posted; otherwise the pass after it checks whether
      // the connection has been idle too long.
      wait = options_.agent_poll_ms;
      continue;
    }
    // A connection that an exchange gave up, or that holds an answer nobody asked for, is
    // not used again: the next request gets a new one.
    if (socket != plat::INVALID_SOCKET && !CAdbSocket::IsInStep(socket)) {
      TraceLog("PrxThrdFun::PrxThrdFun thread %d, connection out of step, closed", number);
      close_socket();
    }
    // The connection is made without the queue lock, so the other workers go on meanwhile.
    if (socket == plat::INVALID_SOCKET) {
      TraceLog("PrxThrdFun::PrxThrdFun thread %d, CreateSocket begin", number);
      // Read before connecting. If the phone changes during the connect, the connection carries
      // the older number and is closed by the link test on the next pass.
      socket_link = link_.load();
      if (CreateSocket(&socket) < 0) {
        wait = options_.agent_poll_ms;
        TraceLog("PrxThrdFun::PrxThrdFun thread %d, CreateSocket < 0 Error!", number);
        // The agent cannot be reached: the front request counts a failed try, as a failed
        // exchange does, and is answered as failed after its second.
        std::unique_ptr<AdbRequest> front = TakeFront(&agent_lock_, &agent_queue_);
        if (front == nullptr) continue;
        // It is tried again after the idle wait: no worker is woken for it.
        if (++front->retry_count < 2 && plat::GetTickCount64() - front->posted_at < options_.agent_wait_ms) {
          Enqueue(&agent_lock_, &agent_queue_, std::move(front));
        } else {
          AnswerWithoutAgent(number, &client, std::move(front));
        }
        continue;
      }
      TraceLog("PrxThrdFun::PrxThrdFun thread %d, CreateSocket Success", number);
      // CreateSocket can return without an error and still give no socket, so the return value
      // alone does not show that a connection exists.
      if (socket == plat::INVALID_SOCKET) {
        // The phone left while connecting: the queues are empty by now.
        wait = 0;
        continue;
      }
      AddAgentSocket(socket);
      used_at = plat::GetTickCount64();
    }
    std::unique_ptr<AdbRequest> request = TakeFront(&agent_lock_, &agent_queue_);
    wait = options_.busy_pause_ms;
    // The queue lock was released since the test for empty, so another worker may have taken the
    // last request.
    if (request == nullptr) continue;
    // Another worker takes the next one meanwhile.
    {
      CDHAutoLock guard(&agent_lock_);
      if (!agent_queue_.empty()) plat::SetEvent(agent_event_);
    }
    if (IsPhoneLeave()) {
      TraceLog("PrxThrdFun::PrxThrdFun thread %d, IsPhoneLeave!", number);
      continue;
    }
    // Lent to the handler for this run. Both are cleared before a retry is queued, because another
    // worker with its own client may take it.
    request->agent_client = &client;
    request->agent_socket = socket;
    CTaggedMsgBuilder reply;
    int result = -1;
    const long code = request->code;
    if (Handler handler = FindHandler(request->code)) {
      TraceLog("ThreadPoolProc::PrxThrdFun thread %d, msg:%ld, func begin", number, code);
      result = RunHandler(handler, request.get(), &reply);
      TraceLog("ThreadPoolProc::PrxThrdFun thread %d, msg:%ld, func end", number, code);
      // Taken after the handler, so the length of a long transfer does not count as idle time.
      used_at = plat::GetTickCount64();
    } else {
      TraceLog("CAdbManager::PrxThrdFun thread %d, fun not found!", number);
      // Unlike on the adb threads, an unknown code goes on to SendReply, with an empty reply.
      result = 0;
    }
    // A throw leads to neither a retry nor a reply. The connection is kept, and the step test
    // before the next request decides whether it can be used.
    if (result == kHandlerThrew) continue;
    if (result == -1) {
      // The agent connection failed: a new one next time, and the request once more.
      close_socket();
      // The count is shared with failed connects: one failed connect and one failed exchange make
      // 2. The request then falls through to SendReply with what the handler put in the reply.
      if (++request->retry_count < 2) {
        request->agent_client = nullptr;
        request->agent_socket = plat::INVALID_SOCKET;
        EnqueueAgent(std::move(request));
        TraceLog("ThreadPoolProc::PrxThrdFun thread %d, msg:%ld, rst == -1 _reTry < 2 ", number, code);
        continue;
      }
      TraceLog("ThreadPoolProc::PrxThrdFun thread %d, msg:%ld, rst == -1", number, code);
    }
    if (IsPhoneLeave()) {
      TraceLog("CAdbManager::PrxThrdFun thread %d, IsPhoneLeave2!", number);
      continue;
    }
    SendReply(request->code, reply);
    TraceLog("CAdbManager::PrxThrdFun thread %d, msg:%ld end", number, code);
  }
  TraceLog("CAdbManager::PrxThrdFun Exit!");
  // Also takes the socket out of the list that teardown shuts down.
  close_socket();
  TraceLog("PrxThrdFun thread %d End", number);
}

// Lists the socket so that StopAllThread can end a wait on it. The worker remains its owner and
// closes it.
void CAdbManager::AddAgentSocket(plat::SOCKET socket) {
  CDHAutoLock guard(&sockets_lock_);
  agent_sockets_.push_back(socket);
  // A connection made while teardown began ends at its first wait.
  if (sockets_shut_) plat::shutdown(socket, plat::SD_BOTH);
}

void CAdbManager::CloseAgentSocket(plat::SOCKET* socket) {
  // Makes a repeated call harmless, as the socket is set to INVALID_SOCKET after closing.
  if (*socket == plat::INVALID_SOCKET) return;
  // Closed under the lock, so teardown never shuts down a number that was given to another
  // socket meanwhile.
  CDHAutoLock guard(&sockets_lock_);
  std::erase(agent_sockets_, *socket);
  plat::closesocket(*socket);
  *socket = plat::INVALID_SOCKET;
}

std::unique_ptr<AdbRequest> CAdbManager::TakeUnreachable() {
  const bool failed = setup_failed_.load();
  CDHAutoLock guard(&agent_lock_);
  if (agent_queue_.empty()) return nullptr;
  // Only the front request's age is tested. With agent_wait_ms at 5000, one posted 4999 ms ago
  // stays and one posted 5000 ms ago is taken. After a failed set-up the age does not matter.
  if (!failed && plat::GetTickCount64() - agent_queue_.front()->posted_at < options_.agent_wait_ms) return nullptr;
  std::unique_ptr<AdbRequest> request = std::move(agent_queue_.front());
  agent_queue_.pop_front();
  return request;
}

// The handler runs with INVALID_SOCKET, so it can fill in the reply for a failed request itself.
// Its result is ignored unless it threw, and there is no further retry.
void CAdbManager::AnswerWithoutAgent(int number, CAdbSocket* client, std::unique_ptr<AdbRequest> request) {
  const long code = request->code;
  TraceLog("CAdbManager::PrxThrdFun thread %d, msg:%ld, the agent cannot be reached", number, code);
  if (IsPhoneLeave()) return;
  request->agent_client = client;
  request->agent_socket = plat::INVALID_SOCKET;
  CTaggedMsgBuilder reply;
  const Handler handler = FindHandler(request->code);
  if (handler != nullptr && RunHandler(handler, request.get(), &reply) == kHandlerThrew) return;
  if (IsPhoneLeave()) return;
  SendReply(request->code, reply);
}

// Gives a transfer one test for its three reasons to end: teardown, a link that is no longer set
// up, and a cancel.
bool CAdbManager::TransferStopped(const AdbRequest& request) {
  return WaitStop(0) || mInitPryFinish.load() == 0 || TransferCancelled(request);
}

// --- Teardown ------------------------------------------------------------------------------

void CAdbManager::StopAllThread() {
  {
    // Under the set-up lock, so no onResume starts a thread that would not be joined.
    CDHAutoLock guard(&init_lock_);
    if (!started_ || stopped_) return;
    // started_ stays set, so ThreadPoolProc does not start the threads again after a stop.
    stopped_ = true;
  }
  TraceLog("CAdbManager StopAllThread begin");
  // Manual-reset, so it stays set and ends the waits of all the threads, including waits that
  // begin later.
  plat::SetEvent(stop_event_);
  {
    // An agent reply being waited for ends now, not at its own limit.
    CDHAutoLock guard(&sockets_lock_);
    sockets_shut_ = true;
    // Shut down but not closed: this ends a blocked receive, while the socket number stays with
    // its worker until that worker closes it.
    for (const plat::SOCKET socket : agent_sockets_) plat::shutdown(socket, plat::SD_BOTH);
  }
  // Running adb commands end now instead of at their own time limits (an install may take
  // 300 s). The event is given back as it was found, so a program started later can run adb.
  const plat::HANDLE adb_stop = plat::CreateEvent(nullptr, plat::TRUE, plat::FALSE, kStopAdbEventName);
  const bool was_set = adb_stop != nullptr && plat::WaitForSingleObject(adb_stop, 0) == plat::WAIT_OBJECT_0;
  if (adb_stop != nullptr) plat::SetEvent(adb_stop);

  TraceLog("CAdbManager::StopAllThread WaitForMultipleObjects begin");
  std::vector<plat::HANDLE> threads = {adb_queue_.thread, install_queue_.thread};
  {
    CDHAutoLock guard(&init_lock_);
    threads.insert(threads.end(), init_threads_.begin(), init_threads_.end());
    // The handles are moved out under the lock and waited for without it. No more can be added, as
    // stopped_ is already set.
    init_threads_.clear();
  }
  for (plat::HANDLE thread : threads) {
    if (thread == nullptr) continue;
    plat::WaitForSingleObject(thread, plat::INFINITE);
    plat::CloseHandle(thread);
  }
  adb_queue_.thread = install_queue_.thread = nullptr;
  TraceLog("CAdbManager::StopAllThread WaitForMultipleObjects end");
  TraceLog("CAdbManager::StopAllThread mThreadPool joinAll begin");
  if (mThreadPool != nullptr) mThreadPool->joinAll();
  TraceLog("CAdbManager::StopAllThread mThreadPool joinAll end");
  // The pool goes before the runnables it refers to.
  mThreadPool.reset();
  workers_.clear();

  if (adb_stop != nullptr) {
    // Reset only after the joins, so commands still running in those threads see the event; if it
    // was set beforehand it stays set.
    if (!was_set) plat::ResetEvent(adb_stop);
    plat::CloseHandle(adb_stop);
  }
  ClearAllQueues();
  // Closed last, because the joined threads waited on it until they ended.
  plat::CloseHandle(stop_event_);
  stop_event_ = nullptr;
  TraceLog("CAdbManager StopAllThread end");
}
