// CAdbManager: the agent set-up thread and the agent workers' connections.
#include "devicelink/adb/adb_constants.h"
#include "foundation/base/trace_log.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"

namespace {

constexpr int kSetupAttempts = 2;
constexpr int kConnectPasses = 3;

}  // namespace

void PostAdbStatistics(const std::wstring& record) {
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->PostPingback(record, true);
}

plat::DWORD CAdbManager::InitThreadEntry(void* parameter) {
  auto* manager = static_cast<CAdbManager*>(parameter);
  return manager == nullptr ? static_cast<plat::DWORD>(-1) : static_cast<plat::DWORD>(manager->InitPrxThrdFun());
}

int CAdbManager::InitPrxThrdFun() {
  TraceLog("InitPrxThrdFun Begin");
  for (int attempt = 0; attempt < kSetupAttempts; ++attempt) {
    if (WaitStop(attempt == 0 ? 0 : options_.setup_retry_ms)) {
      TraceLog("CAdbManager::InitPrxThrdFun Exit!");
      break;
    }
    if (!HoldsPhone()) {
      ClearAllQueues();
      TraceLog(attempt == 0 ? "CAdbManager::InitPrxThrdFun IsPhoneLeave!" : "CAdbManager::InitPrxThrdFun IsPhoneLeave2!");
      break;
    }
    TraceLog("CAdbManager::InitPrxThrdFun InitAndroidProxy Begin");
    PostAdbStatistics(kStatAgentSetup);
    if (MakeExecutor().InitAndroidProxy() >= 0) {
      PostAdbStatistics(kStatAgentSetupOk);
      TraceLog("CAdbManager::InitPrxThrdFun InitAndroidProxy Success");
      mInitPryFinish.store(1);
      break;
    }
    PostAdbStatistics(kStatAgentSetupFailed);
    TraceLog("CAdbManager::InitPrxThrdFun InitAndroidProxy Error Retry");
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
  plat::SetReceiveTimeout(*socket, options_.agent_receive_ms);
  TraceLog("CAdbManager::CreateSocket Success");
  return 0;
}
