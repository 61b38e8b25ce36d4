/*
 * Tells whether the process acts as root, judged by its effective user id.
 */
#include "platform/system/user_admin.h"

#include <unistd.h>

namespace plat {

BOOL IsUserAnAdmin() { return geteuid() == 0; }

}  // namespace plat
