#include "platform/file/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

namespace plat {

BOOL CreatePrivateFile(const std::wstring& path) {
  const int file =
      open(WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const bool private_mode = fchmod(file, 0600) == 0;
  close(file);
  return private_mode ? TRUE : FALSE;
}

}  // namespace plat
