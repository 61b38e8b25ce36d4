#include "installer/package/installed_programs.h"

#include <cwctype>

#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/process/process_image.h"
#include "platform/system/user_admin.h"
#include "platform/thread/thread.h"

namespace {

constexpr plat::DWORD kEndWaitMs = 5000;
constexpr wchar_t kRenamedCopy[] = L".old-";

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

bool RunsFromFolder(const std::wstring& image, const std::wstring& folder) {
  if (folder.empty() || !StartsWith(image, folder)) return false;
  if (StartsWith(image, folder + L"/")) return true;
  const std::wstring copy = folder + kRenamedCopy;
  if (!StartsWith(image, copy)) return false;
  size_t at = copy.size();
  const size_t digits = at;
  while (at < image.size() && std::iswdigit(image[at])) ++at;
  return at > digits && at < image.size() && image[at] == L'/';
}

std::vector<std::wstring> EndProgramsIn(const std::wstring& folder) {
  std::vector<std::wstring> ended;
  std::vector<plat::ProcessEntry> processes;
  plat::ListProcesses(&processes);
  for (const plat::ProcessEntry& entry : processes) {
    if (entry.process_id == plat::GetCurrentProcessId()) continue;
    // Another account's processes are not opened.
    const plat::HANDLE process = plat::OpenProcess(plat::PROCESS_ALL_ACCESS, plat::FALSE, entry.process_id);
    if (!process) continue;
    std::wstring image;
    if (plat::QueryFullProcessImageName(process, 0, &image) && RunsFromFolder(image, folder)) {
      TraceLog("ending %s[%lu]\n", plat::WideToUtf8(image).c_str(), static_cast<unsigned long>(entry.process_id));
      if (plat::TerminateProcess(process, 0)) ended.push_back(image.substr(image.rfind(L'/') + 1));
      plat::WaitForSingleObject(process, kEndWaitMs);
    }
    plat::CloseHandle(process);
  }
  return ended;
}

bool DesktopUserKnown() { return !plat::IsUserAnAdmin() || plat::GetDesktopUserId() != 0; }

bool StartDetached(const std::wstring& program_path, plat::PROCESS_INFORMATION* info) {
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW | plat::STARTF_USESTDHANDLES;
  const std::wstring command_line = L"\"" + program_path + L"\"";
  return plat::CreateProcessAsDesktopUser(command_line.c_str(), &startup, info) != plat::FALSE;
}
