#include "foundation/worker_wnd_channel.h"

#include <gtest/gtest.h>

#include "foundation/message_codes.h"
#include "foundation/tests/support/test_env.h"

using namespace plat;

TEST(WorkerWndChannel, EverySenderFailsWithoutItsWindow) {
  TestEnvironment env;
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  const char payload[] = "x";
  EXPECT_EQ(channel->SendCopyDataToWorker(1, 0x7402, payload), E_FAIL);
  EXPECT_EQ(channel->SendCopyDataToWorkerTimeout(1, 0x7402, payload), E_FAIL);
  EXPECT_EQ(channel->SendCopyDataToUI(1, 0x7402, payload), E_FAIL);
  EXPECT_EQ(channel->SendMessageToUI(kMsgUiDriverInstalled), E_FAIL);
  EXPECT_EQ(channel->PostMessageToUI(kMsgUiDriverInstalled), E_FAIL);
}
