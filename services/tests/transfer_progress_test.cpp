// The progress messages of a transfer as the GUI's IPC window receives them: one per whole
// percent however many pieces there are, rising, and ending at the 100 the GUI shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/ipc/message_codes.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "services/adb/transfer_progress.h"
#include "services/tests/support/gui_stand_in.h"

namespace {

TEST(TransferProgressTest, OneMessagePerWholePercentRisingToTheHundredTheGuiShows) {
  struct Case {
    int files;
    int pieces_per_file;
    std::size_t messages;
  };
  const Case cases[] = {
      {1, 1024, 101},  // 1 GiB in 1 MiB pieces: 0, 1, ... 100
      {3, 7, 21},      // every piece moves the bar; the thirds add up to a hair below 100
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    ScopedUserFolders folders;
    GuiStandIn gui;
    TransferProgress progress;
    const double share = 100.0 / c.files;
    double percentage = 0;
    for (int file = 0; file < c.files; ++file) {
      for (int piece = 0; piece < c.pieces_per_file; ++piece) {
        percentage += 1.0 / c.pieces_per_file * share;
        progress.Send(percentage);
      }
    }
    const auto messages = gui.Messages();
    ASSERT_EQ(messages.size(), c.messages) << c.files << " x " << c.pieces_per_file;
    double last = -1;
    for (const auto& message : messages) {
      EXPECT_EQ(message.code, kMsgTransferProgress);
      EXPECT_EQ(message.payload.size(), 128u);
      const double value = std::atof(message.payload.c_str());
      EXPECT_GT(value, last);
      last = value;
    }
    EXPECT_EQ(messages.back().payload.c_str(), std::string("100.000000"));
  }
}

}  // namespace
