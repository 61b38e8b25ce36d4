#include "platform/process/process_image.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/code_page.h"
#include "platform/process/process.h"

namespace plat {

BOOL QueryFullProcessImageName(HANDLE process, DWORD, std::wstring* path) {
  const DWORD pid = GetProcessId(process);
  if (!pid || !path) return FALSE;
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return FALSE;
  // A program whose file was deleted or replaced since it started keeps the path it started from.
  std::string image = exe.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (image.size() > kDeleted.size() && image.ends_with(kDeleted)) image.resize(image.size() - kDeleted.size());
  *path = Utf8ToWide(image);
  return TRUE;
}

}  // namespace plat
