#include "platform/process/process_image.h"

#include <filesystem>
#include <string>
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
  *path = Utf8ToWide(exe.string());
  return TRUE;
}

}  // namespace plat
