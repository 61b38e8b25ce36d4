// The Windows error code of a system error number, for the file calls of this layer.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

DWORD FileErrorFromErrno(int error);

// Sets the last error from errno and returns FALSE, for failure paths.
BOOL FailWithErrno();

}  // namespace plat
