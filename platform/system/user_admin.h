// IsUserAnAdmin: whether this process runs with the system's administrator rights (root).
#pragma once

#include "platform/base/win_types.h"

namespace plat {

BOOL IsUserAnAdmin();

}  // namespace plat
