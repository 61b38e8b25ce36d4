// Fresh random GUIDs (version 4), in the shape CoCreateGuid gives them.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

// S_OK with a new GUID; E_FAIL when no random bytes could be had.
HRESULT CoCreateGuid(GUID* guid);

}  // namespace plat
