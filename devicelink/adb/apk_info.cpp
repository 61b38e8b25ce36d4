/*
 * Reads an APK's metadata by running aapt and picking quoted values out of its text. GetApkInfo
 * copies the file to a plainly named temporary one and hands that to ParseBadging, which takes the
 * size, has RunAaptBadging collect the output through a pipe, and lets ParseBadgingText fill the
 * texts. GetApkInfo then turns the numeric ones into integers and deletes the copy.
 */
#include "devicelink/adb/apk_info.h"

#include <algorithm>
#include <cwchar>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/base/guid.h"
#include "platform/file/known_folders.h"
#include "platform/process/pipe.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

namespace {

constexpr std::size_t kMaxCommandLine = 1024;
constexpr plat::DWORD kReadStep = 4096;
constexpr plat::DWORD kPollMs = 20;

// The marker includes the opening quote, and the value runs to the next one: versionCode='42'
// gives 42. A missing marker or closing quote gives an empty text.
std::wstring Field(const std::wstring& text, const std::wstring& marker) {
  const auto start = text.find(marker);
  if (start == std::wstring::npos) return L"";
  const auto from = start + marker.size();
  const auto end = text.find(L'\'', from);
  return end == std::wstring::npos ? std::wstring() : text.substr(from, end - from);
}

std::wstring AaptPath() {
  const std::wstring name = plat::LinuxProgramName(L"aapt.exe");
  const std::wstring beside = plat::GetProgramFolder() + name;
  return plat::PathFileExists(beside) ? beside : name;
}

// Drains the pipe until every writer closed it; false when the deadline passed first.
bool ReadUntilClosed(plat::HANDLE read_end, plat::HANDLE process, plat::DWORD timeout_ms,
                     std::string* bytes) {
  const plat::UINT64 deadline = plat::GetTickCount64() + timeout_ms;
  char buffer[kReadStep];
  for (;;) {
    plat::DWORD available = 0;
    // Peeking fails once the pipe is empty and its last writer has closed, which is the normal end
    // here.
    if (!plat::PeekNamedPipe(read_end, &available)) return true;
    if (available > 0) {
      plat::DWORD got = 0;
      if (!plat::ReadFile(read_end, buffer, std::min(available, kReadStep), &got)) return true;
      bytes->append(buffer, got);
      continue;
    }
    if (plat::GetTickCount64() >= deadline) return false;
    // Waiting on the process instead of sleeping wakes the loop when aapt exits; output still in
    // the pipe is read in the next rounds.
    plat::WaitForSingleObject(process, kPollMs);
  }
}

}  // namespace

bool RunAaptBadging(const std::wstring& apk_path, std::wstring* output, plat::DWORD timeout_ms) {
  TraceLog("use aapt.exe.");
  output->clear();
  const std::wstring command = L"\"" + AaptPath() + L"\" d badging \"" + apk_path + L"\"";
  if (command.size() > kMaxCommandLine) return false;

  plat::HANDLE read_end = nullptr;
  plat::HANDLE write_end = nullptr;
  if (!plat::CreatePipe(&read_end, &write_end)) return false;
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW | plat::STARTF_USESTDHANDLES;
  startup.wShowWindow = plat::SW_HIDE;
  startup.hStdOutput = write_end;
  // Errors share the pipe with normal output, so a failed run leaves aapt's message in output.
  startup.hStdError = write_end;
  plat::PROCESS_INFORMATION process;
  const bool started =
      plat::CreateProcess(nullptr, command.c_str(), plat::TRUE, 0, &startup, &process) != plat::FALSE;
  // The child has its own inherited handle. If this one stayed open, the pipe would never count as
  // closed and reading would last until the deadline.
  plat::CloseHandle(write_end);
  if (!started) {
    plat::CloseHandle(read_end);
    return false;
  }
  std::string bytes;
  // Reading comes before waiting for the exit: aapt would block on a full pipe and never finish.
  bool finished = ReadUntilClosed(read_end, process.hProcess, timeout_ms, &bytes);
  plat::CloseHandle(read_end);
  if (finished) {
    // A closed pipe does not yet mean an ended process, and the exit code is final only after the
    // end.
    finished = plat::WaitForSingleObject(process.hProcess, timeout_ms) == plat::WAIT_OBJECT_0;
  }
  // Starts as a failure, so an exit code that cannot be read counts as one.
  plat::DWORD exit_code = 1;
  if (finished) {
    plat::GetExitCodeProcess(process.hProcess, &exit_code);
  } else {
    plat::TerminateProcess(process.hProcess, 1);
    // Termination is not immediate; after this wait aapt no longer holds the file that GetApkInfo
    // is about to delete.
    plat::WaitForSingleObject(process.hProcess, plat::INFINITE);
  }
  plat::CloseHandle(process.hProcess);
  plat::CloseHandle(process.hThread);
  *output = UTF8ToWString(bytes);
  return finished && exit_code == 0;
}

void ParseBadgingText(const std::wstring& text, BadgingResult* result) {
  result->package_name = Field(text, L"package: name='");
  result->version_name = Field(text, L"versionName='");
  result->version_code = Field(text, L"versionCode='");
  // Debian's aapt writes "zh-CN"; older ones "zh_CN".
  result->label = Field(text, L"application-label-zh_CN:'");
  if (result->label.empty()) result->label = Field(text, L"application-label-zh-CN:'");
  if (result->label.empty()) result->label = Field(text, L"application: label='");
  result->icon = Field(text, L"icon='");
  // The search is case-sensitive, so this marker does not match inside "targetSdkVersion:'", whose
  // S is a capital.
  result->min_sdk = Field(text, L"sdkVersion:'");
  result->target_sdk = Field(text, L"targetSdkVersion:'");
}

bool ParseBadging(const std::wstring& apk_path, BadgingResult* result) {
  plat::WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing file or a folder fails here, before a process is started. The result stays untouched
  // until aapt has succeeded.
  if (!plat::GetFileAttributesEx(apk_path, &data) ||
      (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  std::wstring output;
  if (!RunAaptBadging(apk_path, &output)) return false;
  result->file_path = apk_path;
  result->size = data.nFileSizeLow;
  ParseBadgingText(output, result);
  return true;
}

bool GetApkInfo(const std::wstring& apk_path, ApkInfo* info) {
  if (apk_path.empty() || !plat::PathFileExists(apk_path) || plat::PathIsDirectory(apk_path)) {
    return false;
  }
  plat::GUID guid;
  if (plat::CoCreateGuid(&guid) != plat::S_OK) return false;
  wchar_t name[64];
  std::swprintf(name, 64, L"{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  // The name holds just hex digits, hyphens and braces, so quotes or great length in the original
  // path do not reach aapt's command line.
  const std::wstring copy = plat::GetTempPath() + name;
  plat::DeleteFile(copy);
  BadgingResult badging;
  const bool parsed = plat::CopyFile(apk_path, copy, plat::FALSE) && ParseBadging(copy, &badging);
  plat::DeleteFile(copy);
  if (!parsed) return false;
  // The caller's path, since badging.file_path names the deleted copy.
  info->file_path = apk_path;
  info->label = badging.label;
  info->package_name = badging.package_name;
  // An empty text, from a field aapt did not print, becomes 0.
  info->version_code = std::wcstol(badging.version_code.c_str(), nullptr, 10);
  info->version_name = badging.version_name;
  info->size = badging.size;
  info->min_sdk = std::wcstol(badging.min_sdk.c_str(), nullptr, 10);
  info->target_sdk = std::wcstol(badging.target_sdk.c_str(), nullptr, 10);
  info->icon = badging.icon;
  return true;
}
