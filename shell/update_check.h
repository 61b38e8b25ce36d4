// The start-up update check: the local version and install folder from the registry, the
// update service's answer, versions compared as numbers, and the downloaded updater's start.
#pragma once

#include <functional>
#include <string>

#include "foundation/base/version_compare.h"
#include "foundation/json/json_utility.h"

// Said when the downloaded updater could not be started.
inline constexpr wchar_t kUpdaterNotStartedText[] = L"更新程序无法启动，将继续使用当前版本。";
inline constexpr wchar_t kUpdaterNotStartedCaption[] = L"更新失败";

struct UpdateCheck {
  UpdateCheckInfo remote;     // updateFlag, version, downloadUrl, size of the answer
  std::wstring local_version;  // HKLM "Software\Dunmerra" "Version"
  std::wstring install_path;   // HKLM "Software\Dunmerra" "InstallPath"
};

// Where the updater is downloaded and run from: a file of the program's own name in the
// private data folder, so nothing of the update answer names a file that is written or run.
std::wstring UpdaterDownloadPath();

// GET of the update page; the body in answer, false when empty or failed.
using UpdateFetch = std::function<bool(std::string* answer)>;
UpdateFetch DefaultUpdateFetch();
bool FetchUpdateInfo(UpdateCheck* check, const UpdateFetch& fetch);
// True (with the record in info) when the service offers a version newer than the local one.
bool CheckForUpdate(UpdateCheck* info, const UpdateFetch& fetch);

// The update dialog: downloads the updater the answer names into the file at path; true when
// the file is there, whole and runnable. It leaves the services program running.
class IUpdateDialog {
 public:
  virtual ~IUpdateDialog() = default;
  virtual bool Run(const UpdateCheckInfo& remote, const std::wstring& path) = 0;
};
// The updater's command line: its path (quoted), then " /SILENT /EXTERNALPARA \"", this
// program's command line and a closing quote.
std::wstring UpdaterCommandLine(const std::wstring& updater, const std::wstring& command_line);
// The dialog, then the file it checked started; once that runs, the services program is asked
// to end (the updater replaces its files). True when the updater runs: this program then ends
// and the updater carries its command line on. False when no updater runs (the download failed
// or was cancelled, or the updater could not be started; the person is told): start-up goes on.
bool RunUpdater(const UpdateCheck& info, const std::wstring& command_line, IUpdateDialog& dialog);
