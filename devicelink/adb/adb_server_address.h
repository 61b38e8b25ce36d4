// Where the adb server listens, found the way adb finds it: ADB_SERVER_SOCKET ("tcp:PORT" or
// "tcp:HOST:PORT"), else ANDROID_ADB_SERVER_PORT, else port 5037. adb gets the same environment,
// so everything that speaks to the server or looks for its port's owner uses this one address.
#pragma once

#include <string>

#include "platform/base/win_types.h"

struct AdbServerAddress {
  std::string host = "127.0.0.1";  // an IPv4 address ("localhost" is given as 127.0.0.1)
  plat::WORD port = 5037;
};

AdbServerAddress GetAdbServerAddress();
