// CAdbManager: the agent set-up thread and the agent workers' connections.
#include <memory>

#include "devicelink/adb/adb_constants.h"
#include "foundation/base/trace_log.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"

namespace {

// Two attempts mean at most one pause of setup_retry_ms, and the link counts as failed only after
// both InitAndroidProxy calls failed.
constexpr int kSetupAttempts = 2;
// One pass can connect twice, before and after renewing the port forward, so three passes make up
// to six connection attempts.
constexpr int kConnectPasses = 3;

}  // namespace

void PostAdbStatistics(const std::wstring& record) {
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->PostPingback(record, true);
}

plat::DWORD CAdbManager::InitThreadEntry(void* parameter) {
  // The thread owns its SetupStart from here on, so it is freed on each return path, the early one
  // included.
  std::unique_ptr<SetupStart> start(static_cast<SetupStart*>(parameter));
  if (start == nullptr || start->manager == nullptr) return static_cast<plat::DWORD>(-1);
  return static_cast<plat::DWORD>(start->manager->InitPrxThrdFun(start->link, start->serial));
}

// The return value is 0 whichever way the set-up ends. The outcome is published through
// mInitPryFinish or setup_failed_, and the early exits set neither.
int CAdbManager::InitPrxThrdFun(int link, const std::wstring& serial) {
  TraceLog("InitPrxThrdFun Begin");
  // The set-up talks to the phone it was started for, whatever phone comes after it.
  CAdbExecutor executor(serial, options_.executor);
  bool ready = false;
  for (int attempt = 0; attempt < kSetupAttempts && !ready; ++attempt) {
    // The first round only polls the stop event; the second waits out the retry pause, which a
    // teardown cuts short.
    if (WaitStop(attempt == 0 ? 0 : options_.setup_retry_ms)) {
      TraceLog("CAdbManager::InitPrxThrdFun Exit!");
      return 0;
    }
    // This look without the lock merely saves a pointless set-up. The link can still change while
    // InitAndroidProxy runs, so ForCurrentLink compares it again before anything is published.
    if (link_.load() != link) {
      TraceLog("CAdbManager::InitPrxThrdFun the phone changed meanwhile");
      return 0;
    }
    if (!HoldsPhone()) {
      ClearAllQueues();
      TraceLog(attempt == 0 ? "CAdbManager::InitPrxThrdFun IsPhoneLeave!" : "CAdbManager::InitPrxThrdFun IsPhoneLeave2!");
      return 0;
    }
    TraceLog("CAdbManager::InitPrxThrdFun InitAndroidProxy Begin");
    PostAdbStatistics(kStatAgentSetup);
    ready = executor.InitAndroidProxy() >= 0;
    if (ready) {
      PostAdbStatistics(kStatAgentSetupOk);
      TraceLog("CAdbManager::InitPrxThrdFun InitAndroidProxy Success");
    } else {
      PostAdbStatistics(kStatAgentSetupFailed);
      TraceLog("CAdbManager::InitPrxThrdFun InitAndroidProxy Error Retry");
    }
  }
  // Only the set-up of the current link decides: an earlier phone's ends unheard.
  const bool current = ForCurrentLink(link, [&] {
    // Comparing the link and storing the flag happen under one lock, so a resume or pause cannot
    // slip in between and have its new link marked by this old set-up.
    if (ready) {
      mInitPryFinish.store(1);
    } else {
      setup_failed_.store(true);
    }
  });
  if (current) {
    // Requests that waited for the link are served (or answered as failed) now.
    plat::SetEvent(agent_event_);
  } else {
    TraceLog("CAdbManager::InitPrxThrdFun the phone changed meanwhile");
  }
  TraceLog("InitPrxThrdFun End");
  return 0;
}

int CAdbManager::CreateSocket(plat::SOCKET* socket) {
  *socket = plat::INVALID_SOCKET;
  CAdbExecutor executor = MakeExecutor();
  const plat::HRESULT proxy = executor.InitProxy();
  TraceLog("CreateSocket InitProxy");
  if (proxy < 0) return -1;
  // The port is read anew in each pass. A plain connect comes first because an existing forward
  // may still work; the forward is renewed only when that connect fails.
  for (int pass = 0; pass < kConnectPasses; ++pass) {
    if (!HoldsPhone()) {
      ClearAllQueues();
      TraceLog("CAdbManager::CreateSocket IsPhoneLeave!");
      return pass == 0 ? 0 : -1;
    }
    const plat::WORD port = CAdbSocket::GetCurrentPort();
    *socket = plat::ConnectTcp(port, kAgentConnectMs);
    if (*socket != plat::INVALID_SOCKET) break;
    TraceLog("CAdbManager::CreateSocket adbSocket.CreateAdbSocket() INVALID_SOCKET Error");
    if (executor.ForwardTcpPort(port)) *socket = plat::ConnectTcp(port, kAgentConnectMs);
    if (*socket != plat::INVALID_SOCKET) break;
    TraceLog("CAdbManager::CreateSocket adbSocket.ReForwardGetSocket() INVALID_SOCKET Error");
  }
  if (*socket == plat::INVALID_SOCKET) {
    TraceLog("CAdbManager::CreateSocket Error (reTry > 3)");
    return -1;
  }
  // Without this limit a receive on a silent agent could block the worker indefinitely.
  plat::SetReceiveTimeout(*socket, options_.agent_receive_ms);
  TraceLog("CAdbManager::CreateSocket Success");
  return 0;
}
