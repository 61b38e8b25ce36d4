// CUtilityFuncs: the static helpers every program carries (code pages, platform names,
// per-user paths and settings, formats and hashes, the GUI's window finders, program starts,
// file dialogs), and the free text conversions beside it.
// PC paths use '/' (the native separator) where the system's texts write a backslash.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/records/platform_codes.h"
#include "platform/registry/registry.h"
#include "platform/base/win_types.h"

struct DeviceRecord;
struct USBDeviceInfo;

// Text conversions between wide text, UTF-8 and the ANSI code page (UTF-8 on this platform).
// An empty input gives an empty result.
std::wstring UTF8ToWString(std::string_view text);
// Wide text to UTF-8 is plat::WideToUtf8 (platform/base/code_page.h).
std::wstring AnsiToWString(std::string_view text);
std::string UTF8ToAnsiString(std::string_view text);
std::string AnsiToUTF8String(std::string_view text);

// Buffer forms: a new NUL-terminated buffer in `out`; 1 on success, 0 for an empty input.
int UTF8ToWideAlloc(std::string_view text, std::unique_ptr<wchar_t[]>* out);
// Returns the byte count written (without the NUL), 0 for an empty input.
int AnsiToUTF8Alloc(std::string_view text, std::unique_ptr<char[]>* out);

// Creates a folder and every missing parent. False for an empty path or when a file is in the
// way; true when the folder exists afterwards, and for a bare name without a '/' (nothing is
// created then).
bool CreateFolderTree(const std::wstring& path);

// Internet Explorer's version text from the registry; empty where it is not installed.
std::wstring GetIEVersion();

class CUtilityFuncs {
 public:
  // --- Platforms and system ---------------------------------------------------------------

  // "android"/"android_unsupport" 3, "wince" 1, "winphone" 5, "ios" 4, "symbian" 2, in any
  // letter case; anything else, an empty text or null 0.
  static int GetOSTypeFromName(const char* name);
  // 1 "WinCE" ... 5 "WinPhone"; empty for other codes.
  static std::wstring GetOSTypeName(int os_type);
  // The name written into device JSON: as GetOSTypeName, plus 10 and 11 "Unknown" and
  // 12 "Android_Unsupport".
  static std::wstring GetOSTypeNameW(int os_type);
  // The device JSON of a record (CJsonUtility::BuildDeviceJson).
  static std::wstring GetDeviceJson(const DeviceRecord& record);

  // Sets the process-wide values below; returns the primary language id.
  static int InitSystemInfo();
  // Windows version code (1 here: no Windows version applies), bitness of the operating
  // system (32 or 64) and UI language class (2 Chinese, 3 English, 1 other).
  static int GetWindowsVersionCode();
  static int GetWindowsBitness();
  static int GetUILanguageClass();
  // "XP" for version codes 2-5, "Win7" for 6-10, else empty.
  static std::wstring GetWindowsVersionName();

  // There is no new-hardware wizard here: nothing to close.
  static void HideNewHardwareWizard();
  // Lets WM_COPYDATA reach this process's windows from lower integrity levels.
  static void AllowCopyDataMessage();

  // Ejects the CD-ROM drive of the USB device with this serial number; true when one was
  // ejected. An empty serial matches nothing.
  static bool EjectPDACDRom(const std::wstring& serial);
  // Only for vendor 0x19D2: ejects the phone's drive by its serial number.
  static void EjectPDACDRomOfDevice(DeviceRecord record);

  // Registry: RegReadString reads at most 260 characters, 1 when the value was read, else 0.
  // WriteProductRegString writes a text value under HKLM "Software\Dunmerra".
  static int RegReadString(plat::HKEY root, const std::wstring& key, const std::wstring& name,
                           std::wstring* value);
  static bool WriteProductRegString(const std::wstring& name, const std::wstring& value);
  // A text value under HKLM "Software\Dunmerra": 1 when it was read, else 0.
  static int ReadProductRegValue(const std::wstring& name, std::wstring* value);

  // --- Paths and files --------------------------------------------------------------------

  // The program's folder with a trailing '/', plus file_name.
  static plat::HRESULT GetModulePath(std::wstring* path, const std::wstring& file_name = L"");
  // The per-user data folder (created) + sub_folder (created when given).
  static std::wstring GetAppDataPath(const std::wstring& sub_folder = L"");
  // Creates every missing level of path.
  static bool CreateDirectories(const std::wstring& path);
  // 0 for an empty path or a file in the way; 1 when the folder exists afterwards, and for a
  // bare name without a '/' (nothing is created).
  static int EnsureFolder(const std::wstring& path);
  // folder (or the temp folder when empty) + the file name of the link (after the last '\'
  // or '/' before any '?'); empty when the link has no separator or names no file.
  static std::wstring GetLocalPathFromUrl(const std::wstring& url, const std::wstring& folder = L"");

  // Section "Configuration" of "configuration.ini" in the data folder.
  static std::wstring ReadConfigString(const std::wstring& key);
  static bool WriteConfigString(const std::wstring& key, const std::wstring& value);
  // The "DownloadFolder" value as stored (empty when unset), and its write (non-zero on success).
  static void GetDownloadFolderSetting(std::wstring* folder);
  static int SetDownloadFolderSetting(const std::wstring& folder);
  // "DownloadFolder", defaulting to (and then storing) the data folder's "download"; ends in '/'.
  static std::wstring GetDownloadFolder();
  // Appends "\r\n0x%04X\r\n" to ".android/adb_usb.ini" in the user's home folder.
  static bool WriteAdbUSBIniFile(unsigned int vendor_id);

  // Extracts every entry of a zip archive into folder; on success entry_count (when given)
  // receives the number of entries.
  static bool UnzipFile(const std::wstring& archive, const std::wstring& folder,
                        int* entry_count = nullptr);

  // --- Text ---------------------------------------------------------------------------------

  // Position of the last occurrence of ch, -1 when absent.
  static int FindLastChar(const std::string& text, char ch);
  // The file name of a PC path (after the last '/') or of a phone path (after the last '/');
  // empty when there is no separator.
  static void GetFileNameAfterBackslash(const std::string& text, std::string* name);
  static void GetFileNameAfterSlash(const std::string& text, std::string* name);
  // Appends the non-empty pieces of text cut at every character of delimiters.
  static void SplitString(std::vector<std::string>* pieces, const std::string& text,
                          const std::string& delimiters);

  // --- Formats and hashes -------------------------------------------------------------------

  // Kilobytes below 1024 ("%.1f" KB), megabytes below 1024 ("%.1f" MB), else "%.2f" GB.
  static void FormatFileSize(std::int64_t bytes, std::wstring* value, std::wstring* unit);
  // "57B", "1.5KB", "2MB", ... rounded to two decimals.
  static std::wstring FormatSizeUnit(std::int64_t bytes);
  // Appends "hh:mm:ss" of the milliseconds to text.
  static void FormatDuration(std::int64_t milliseconds, std::wstring* text);
  // The local time of a time in milliseconds; false when it cannot be converted.
  static bool LocalDate(std::int64_t milliseconds, std::tm* local);
  // The seconds since 1970 that LocalDate converts a time in milliseconds from.
  static std::int64_t DateSeconds(std::int64_t milliseconds);
  // "%Y-%m-%d" of a time in milliseconds (local time), month text "%Y-%m"; default_text when
  // the time cannot be converted.
  static std::wstring FormatDate(std::int64_t milliseconds, std::wstring* month,
                                 const std::wstring& default_text = L"");
  // Local time as "%Y-%m-%d %H-%M-%S" for file names; false for no output or an invalid time.
  static bool FormatFileNameTime(std::time_t time, std::wstring* text);
  // h = h * 131 + c over the UTF-16 code units of text, wrapping in 64 bits.
  static std::uint64_t BKDRHash64(std::wstring_view text);
  // "%s_%d" of the hub name and the port: the device manager's key of a device.
  static std::wstring FormatDeviceKey(const USBDeviceInfo& info);
  // BKDRHash64 of "%lld%s%s%lld" (id, name, package name, size).
  static std::uint64_t MakeAppTaskId(std::int64_t id, const std::wstring& name,
                                     const std::wstring& package_name, std::int64_t size);

  // --- Windows and processes ----------------------------------------------------------------

  static plat::HWND FindMainFrameWindow();
  static plat::HWND FindAppManagerWindow();
  static plat::HWND FindConnectWizardWindow();
  static plat::HWND GetConnectWizardWindow();
  static plat::HWND FindHomePageWindow();
  static plat::HWND FindFileMgrDialogWindow();

  // Starts a program and does not wait for it; false when it could not be started.
  static bool RunUpdate(const std::wstring& program, const std::wstring& parameters = L"");
  // Number of running "Quillmate.exe" of this user; false when the process list cannot be read.
  static bool CountGuiProcesses(int* count);
  // Process id of a running adb ("kvadb.exe", or "adb" that it links to) other than this
  // process; 0 when none.
  static plat::DWORD FindAdbProcessId();

  // --- File dialogs (through the layer's user prompt) ---------------------------------------

  // The chooser of "安装本地应用" (titled so).
  static std::wstring ShowOpenApkDialog(plat::HWND owner);
  // The chooser of the media pages' "导入" (titled so). Fills files with the chosen paths; empty
  // when cancelled. filter is in the Windows form "name\0pattern\0...\0" (a std::wstring that
  // holds the zeros).
  static void ShowOpenFilesDialog(plat::HWND owner, const std::wstring& filter,
                                  std::vector<std::wstring>* files);
  // path receives the chosen name, ".png" appended when it has no extension; unchanged when
  // cancelled.
  static void ShowSaveFileDialog(plat::HWND owner, const std::wstring& file_name,
                                 const std::wstring& initial_folder, std::wstring* path);
  // The chosen folder ("请选择目录", starting at initial_folder); empty when cancelled.
  static std::wstring BrowseForFolder(plat::HWND owner, const std::wstring& initial_folder = L"");
};

// Created on the stack around device-flow log calls; it has no behaviour of its own.
class MyTrace {
 public:
  virtual ~MyTrace() = default;
};
