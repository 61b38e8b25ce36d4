/*
 * Walks the PATH entries from left to right and stops at the first one holding a regular file this
 * process may execute.
 */
#include "platform/process/search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

namespace plat {

BOOL SearchPath(const wchar_t* file_name, std::wstring* found) {
  const char* path = std::getenv("PATH");
  const std::string name = file_name ? WideToUtf8(file_name) : "";
  if (path && !name.empty() && name.find('/') == std::string::npos) {
    std::string_view folders(path);
    while (true) {
      const size_t colon = folders.find(':');
      const std::string folder(folders.substr(0, colon));
      // An empty entry stands for the current folder: with "/usr/bin::/bin" the second try is
      // "./name".
      const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
      struct stat info {};
      // Folders usually have execute permission too, so access alone would accept a folder of that
      // name.
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        if (found) *found = Utf8ToWide(candidate);
        return TRUE;
      }
      if (colon == std::string_view::npos) break;
      folders.remove_prefix(colon + 1);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

}  // namespace plat
