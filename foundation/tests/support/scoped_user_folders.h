// Moved to the layer's test support, where every test folder finds it.
#pragma once

#include "platform/tests/support/scoped_user_folders.h"
