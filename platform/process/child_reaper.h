// Children nobody waits for any more are reaped when they end, so they leave no zombie. One
// thread serves every such child of the process. Private to the layer.
#pragma once

#include <sys/types.h>

namespace plat {

// Hands over a child of this process whose handles are all closed.
void ReapWhenEnded(pid_t pid);

}  // namespace plat
