/*
 * Creates or empties a file under mode 0600 and closes it again, leaving the content to a later
 * writer.
 */
#include "platform/file/private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

namespace plat {

BOOL CreatePrivateFile(const std::wstring& path, bool fail_if_exists) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (fail_if_exists ? O_EXCL : O_TRUNC);
  const int file = open(WideToUtf8(path).c_str(), flags, 0600);
  if (file < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The mode given to open counts for a new file alone, so a file that was already there gets it
  // here.
  const bool private_mode = fchmod(file, 0600) == 0;
  close(file);
  return private_mode ? TRUE : FALSE;
}

}  // namespace plat
