// The progress messages (0x7C06) of one transfer. The GUI's bar moves by whole percents, so a
// message goes only when the whole percent has grown: a transfer of a thousand pieces sends
// about a hundred, not a blocking send per piece. A send that the GUI did not take within the
// channel's time-out makes this transfer skip its progress for a while (1 s, doubling up to
// 30 s) before it tries again; one that gets through ends the pause. A GUI that stopped
// answering so costs a transfer one time-out now and then, not one per piece.
#pragma once

#include "platform/base/win_types.h"

class TransferProgress {
 public:
  // Sends the overall percentage, or skips it while the GUI is not answering.
  void Send(double percentage);

 private:
  int whole_sent_ = -1;          // the whole percent of the last message the GUI took
  plat::UINT64 resume_at_ = 0;  // tick count; 0: not paused
  plat::DWORD pause_ms_ = 0;
};
