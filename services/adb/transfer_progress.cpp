#include "services/adb/transfer_progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/thread/thread.h"

namespace {

constexpr size_t kProgressPayload = 128;
constexpr plat::DWORD kFirstPauseMs = 1000;
constexpr plat::DWORD kLongestPauseMs = 30000;

}  // namespace

void TransferProgress::Send(double percentage) {
  char payload[kProgressPayload] = {};
  std::snprintf(payload, sizeof(payload), "%f", percentage);
  // The whole percent as the GUI reads it from the text ("99.9999999" shows as 100).
  const int whole = std::atoi(payload);
  if (whole <= whole_sent_) return;
  if (resume_at_ != 0 && plat::GetTickCount64() < resume_at_) return;
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (channel == nullptr) return;
  if (channel->SendCopyDataToUI(sizeof(payload), kMsgTransferProgress, payload) != 0) {
    // Delivered, or no GUI window at all (that answers at once).
    whole_sent_ = whole;
    resume_at_ = 0;
    pause_ms_ = 0;
    return;
  }
  pause_ms_ = pause_ms_ == 0 ? kFirstPauseMs : std::min(pause_ms_ * 2, kLongestPauseMs);
  resume_at_ = plat::GetTickCount64() + pause_ms_;
  TraceLog("CAdbManager progress not taken by the GUI, paused for %u ms", pause_ms_);
}
