// The phone side of adb's file sync ("sync:"): STAT, LIST, SEND, RECV, DONE and QUIT on the
// phone's files. Lengths and numbers are little-endian 32-bit, as adb sends them.
#pragma once

#include <string>

#include "tools/phonesim/phone_state.h"

namespace phonesim {

// Serves sync requests on fd until QUIT or the peer closes; each request is logged.
void ServeSync(int fd, const Phone& phone, const std::string& state_folder);

}  // namespace phonesim
