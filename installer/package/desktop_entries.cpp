#include "installer/package/desktop_entries.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/utility/utility_funcs.h"
#include "installer/package/uninstall_traces.h"
#include "platform/file/file_handle.h"
#include "platform/thread/thread.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/locked_file.h"
#include "platform/process/program_names.h"
#include "platform/system/shell_notify.h"
#include "platform/system/user_admin.h"

namespace {

constexpr wchar_t kEntryName[] = L"dunmerra";
constexpr wchar_t kIconSize[] = L"128x128";
// The icon file beside the programs.
constexpr wchar_t kIconFile[] = L"dunmerra.png";
constexpr char kApkMimeType[] = "application/vnd.android.package-archive";
// More than any desktop entry holds.
constexpr size_t kMostEntryBytes = size_t{1} << 20;

bool WriteText(const std::wstring& path, const std::wstring& text) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos || !CreateFolderTree(path.substr(0, slash))) return false;
  const std::wstring temporary = path + L".new";
  const std::string bytes = plat::WideToUtf8(text);
  const plat::HANDLE file = plat::CreateFile(temporary, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS);
  if (file == plat::INVALID_HANDLE_VALUE || !file) return false;
  plat::DWORD written = 0;
  const bool complete = plat::WriteFile(file, bytes.data(), static_cast<plat::DWORD>(bytes.size()), &written);
  plat::CloseHandle(file);
  return complete && plat::MoveFileEx(temporary, path, plat::MOVEFILE_REPLACE_EXISTING);
}

std::wstring Program(const std::wstring& folder, const wchar_t* windows_name) {
  return folder + L"/" + plat::LinuxProgramName(windows_name);
}

// A root install serves every account: its entries go to the system's folders.
bool ForEveryAccount() { return plat::IsUserAnAdmin() != plat::FALSE; }

std::wstring DataFolder() { return ForEveryAccount() ? plat::XdgSystemDataFolder() : plat::XdgDataHome(); }

std::wstring ConfigFolder() { return ForEveryAccount() ? plat::XdgSystemConfigFolder() : plat::XdgConfigHome(); }

std::string DefaultLine() { return std::string(kApkMimeType) + "=" + plat::WideToUtf8(kEntryName) + ".desktop;"; }

// Sets (or, with add false, takes back) the launcher as the system's default for APK files;
// a list that held nothing else is removed with the last line.
bool SetApkDefault(bool add) {
  const std::wstring list = SystemMimeDefaultsPath();
  std::vector<std::string> lines;
  std::istringstream in(plat::ReadWholeFile(plat::WideToUtf8(list)).value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::string(kApkMimeType) + "=", 0) == 0 && (add || line == DefaultLine())) continue;
    lines.push_back(line);
  }
  if (add) {
    auto section = std::find(lines.begin(), lines.end(), "[Default Applications]");
    if (section == lines.end()) section = lines.insert(lines.end(), "[Default Applications]");
    lines.insert(section + 1, DefaultLine());
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!add && text.find('=') == std::string::npos) return plat::DeleteFile(list) || !plat::PathFileExists(list);
  return WriteText(list, plat::Utf8ToWide(text));
}

// The Exec line of an entry that runs a program of the folder (without arguments).
std::wstring ExecLine(const std::wstring& program_folder, const wchar_t* windows_name) {
  return L"Exec=" + DesktopExecQuote(Program(program_folder, windows_name));
}

// Whether the desktop entry at path runs the program of exec_line (its Exec line is that line,
// with arguments or without).
bool EntryRuns(const std::wstring& path, const std::wstring& exec_line) {
  std::istringstream in(plat::ReadWholeFile(plat::WideToUtf8(path), kMostEntryBytes).value_or(""));
  const std::string wanted = plat::WideToUtf8(exec_line);
  for (std::string line; std::getline(in, line);) {
    if (line == wanted || line.rfind(wanted + " ", 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::wstring DesktopExecQuote(const std::wstring& program) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : program) {
    if (c == L'"' || c == L'`' || c == L'$' || c == L'\\') quoted += L'\\';
    if (c == L'%') quoted += L'%';
    quoted += c;
  }
  quoted += L'"';
  // The Exec value is a string value: its backslashes are escaped once more.
  std::wstring value;
  for (const wchar_t c : quoted) {
    if (c == L'\\') value += L'\\';
    value += c;
  }
  return value;
}

std::wstring LauncherEntryPath() { return DataFolder() + L"/applications/" + kEntryName + L".desktop"; }

std::wstring AutostartEntryPath() { return ConfigFolder() + L"/autostart/" + kEntryName + L"-services.desktop"; }

std::wstring IconPath() {
  return DataFolder() + L"/icons/hicolor/" + kIconSize + L"/apps/" + kEntryName + L".png";
}

std::wstring SystemMimeDefaultsPath() { return plat::XdgSystemDataFolder() + L"/applications/mimeapps.list"; }

bool WriteDesktopEntries(const std::wstring& program_folder) {
  // For every account the launcher also opens APK files (the task helper ties them for one).
  const bool every = ForEveryAccount();
  const std::wstring launcher =
      L"[Desktop Entry]\nType=Application\nName=Dunmerra\nComment=手机助手\n" +
      ExecLine(program_folder, L"Quillmate.exe") + (every ? L" %f" : L"") + L"\n"
      L"Icon=" + std::wstring(kEntryName) + L"\nTerminal=false\nCategories=Utility;\n" +
      (every ? L"MimeType=" + plat::Utf8ToWide(kApkMimeType) + L";\n" : L"");
  const std::wstring autostart =
      L"[Desktop Entry]\nType=Application\nName=Dunmerra Services\n" +
      ExecLine(program_folder, L"QuilmServices.exe") + L"\n"
      L"Terminal=false\nNoDisplay=true\n";
  const std::wstring icon = IconPath();
  const size_t slash = icon.rfind(L'/');
  const bool icon_copied = CreateFolderTree(icon.substr(0, slash)) &&
                           plat::CopyFile(program_folder + L"/" + kIconFile, icon, plat::FALSE);
  return WriteText(LauncherEntryPath(), launcher) && WriteText(AutostartEntryPath(), autostart) && icon_copied &&
         (!every || SetApkDefault(true));
}

void RemoveDesktopEntries(const std::wstring& program_folder) {
  const bool launcher = EntryRuns(LauncherEntryPath(), ExecLine(program_folder, L"Quillmate.exe"));
  const bool autostart = EntryRuns(AutostartEntryPath(), ExecLine(program_folder, L"QuilmServices.exe"));
  if (launcher && ForEveryAccount()) SetApkDefault(false);
  std::vector<std::pair<std::wstring, std::wstring>> entries;  // an entry and the top folder it was made below
  if (launcher) {
    entries.emplace_back(LauncherEntryPath(), DataFolder());
    entries.emplace_back(IconPath(), DataFolder());
  }
  if (autostart) entries.emplace_back(AutostartEntryPath(), ConfigFolder());
  for (const auto& [entry, top] : entries) {
    plat::DeleteFile(entry);
    RemoveEmptyFolders(entry.substr(0, entry.rfind(L'/')), top);
  }
}
