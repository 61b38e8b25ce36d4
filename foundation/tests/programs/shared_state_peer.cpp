// The other program on the shared device block in tests; prints "ready" and then keeps the
// block (and what it holds) until it is killed.
//   shared_state_peer write <text>   writes the text into the slot ("failed" when refused)
//   shared_state_peer hold-slot      owns the slot's mutex
#include <cstdio>
#include <string>

#include "foundation/ipc/shared_device_state.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  CSharedDeviceState state;
  if (command == "write" && argc == 3) {
    if (!state.WriteDeviceJson(plat::Utf8ToWide(argv[2]).c_str())) std::printf("failed\n");
  } else if (command == "hold-slot") {
    plat::HANDLE mutex =
        plat::CreateMutex(nullptr, plat::FALSE, L"{195CAF2B-3383-4608-BC87-D837157CECC5}");
    if (plat::WaitForSingleObject(mutex, 0) != plat::WAIT_OBJECT_0) return 3;
  } else {
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) plat::Sleep(1000);
}
