/*
 * Tells which process started this one and whether a process id belongs to the same user, and
 * copies memory out of another process. OpenProcess relies on the user test before it hands out a
 * handle, and the memory copy turns such a handle back into a process id.
 */
#include "platform/process/process_memory.h"

#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace plat {

DWORD GetParentProcessId() {
  const pid_t parent = getppid();
  return parent > 1 ? static_cast<DWORD>(parent) : 0;
}

BOOL IsProcessOfCurrentUser(DWORD process_id) {
  if (process_id == 0) return FALSE;
  std::ifstream status("/proc/" + std::to_string(process_id) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) != 0) continue;
    // Skips the four characters of "Uid:"; the real id comes first and the effective id second,
    // separated by tabs.
    std::istringstream ids(line.substr(4));
    uid_t real = 0;
    uid_t effective = 0;
    if (!(ids >> real >> effective)) return FALSE;
    return real == getuid() && effective == getuid() ? TRUE : FALSE;
  }
  return FALSE;
}

BOOL ReadProcessMemory(HANDLE process, const void* address, void* buffer, std::size_t size,
                       std::size_t* bytes_read) {
  if (bytes_read != nullptr) *bytes_read = 0;
  const DWORD pid = GetProcessId(process);
  if (pid == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::size_t done = 0;
  while (done < size) {
    // Both sides move on together: if 60 of 100 bytes arrive, the next call asks for 40 at offset
    // 60.
    iovec local{static_cast<char*>(buffer) + done, size - done};
    iovec remote{const_cast<char*>(static_cast<const char*>(address)) + done, size - done};
    const ssize_t count = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
    // A count of 0 also stops the loop, which would otherwise repeat without progress.
    if (count <= 0) {
      SetLastError(count < 0 && (errno == EPERM || errno == ESRCH) ? ERROR_ACCESS_DENIED
                                                                   : ERROR_PARTIAL_COPY);
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (bytes_read != nullptr) *bytes_read = done;
  return done == size ? TRUE : FALSE;
}

}  // namespace plat
