/*
 * Downloads a phone's driver package and runs the installer program on it. DownloadPDADriver must
 * come first: it leaves the package path in the record, which InstallPackage passes on with the
 * device's ids. CInstallControl then unpacks the zip, builds the command line and waits for the
 * program, holding its lock throughout so that installs run one after another. Abort works through
 * an event outside that lock and so reaches an install in progress.
 */
#include "devicelink/device/driver_install.h"

#include <cwctype>

#include "devicelink/device/device_control.h"
#include "devicelink/device/device_flow_host.h"
#include "devicelink/download/download_manager.h"
#include "devicelink/storeapp/store_app_updater.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/process/process.h"
#include "platform/process/shell_execute.h"
#include "platform/thread/thread.h"

namespace {

constexpr int kDownloadTries = 3;

std::wstring VidPidParams(const DeviceRecord& record) {
  return PingbackParam(L"vpid", CDeviceControl::VidPid(record)) + PingbackParam(L"sn", record.Info.SerialNum);
}

std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

// The URL is stored under the lock, but the download uses a local copy with the lock released, so
// a long transfer does not block Stop or Run. Callers must go by the return value: a cancelled
// download returns false although the record may still hold a path.
bool CDriverInstall::DownloadPDADriver(DeviceRecord& record) {
  std::wstring url;
  {
    CDHAutoLock lock(&lock_);
    url_ = record.Aux.DriverUrl;
    url = url_;
  }
  const std::wstring vpid = VidPidParams(record);
  PostFlowStatistics(kStatDriverDownloadBegins + vpid + PingbackParam(L"url", url));

  const plat::DWORD started = plat::GetTickCount();
  plat::HRESULT result = plat::E_FAIL;
  std::wstring path;
  CDownloadManager* downloads = CDownloadManager::GetInstance();
  // Only negative results are retried. A cancel is a non-negative code, so it ends the loop too
  // and the user is not asked again. Without a download manager the result stays E_FAIL.
  for (int attempt = 0; attempt < kDownloadTries && downloads != nullptr; ++attempt) {
    path = CUtilityFuncs::GetAppDataPath(L"temp/");
    result = downloads->CreateDownloadControl(&path, nullptr, L"", url, record.Aux.DriverSize);
    if (result >= 0) break;
  }
  // A package whose digest the search named is run only when it matches.
  if (result >= 0 && !record.Aux.DriverMd5.empty() &&
      !CStoreAppUpdater::FileMatchesMd5(path, plat::WideToUtf8(LowerAscii(record.Aux.DriverMd5)))) {
    TraceLog("driver package md5 mismatch: %s", plat::WideToUtf8(path).c_str());
    // The check follows the retry loop, so a mismatch is not downloaded again. The file is removed
    // and the result turned into a failure, which empties the package path and sends the failure
    // statistics.
    plat::DeleteFile(path);
    result = plat::E_FAIL;
  }
  // Unsigned subtraction stays right across one wrap of the tick counter. The division drops the
  // rest, so 2999 ms are reported as 2 seconds.
  const plat::DWORD seconds = (plat::GetTickCount() - started) / 1000;
  record.Aux.PackagePath = result >= 0 ? path : std::wstring();

  // The cancel code needs its own test because it is not negative.
  if (result < 0 || result == plat::ERROR_CANCELLED) {
    PostFlowStatistics(kStatDriverDownloadFailed + vpid + PingbackParam(L"hr", std::to_wstring(result)));
    TraceLog("驱动下载失败");
  } else {
    PostFlowStatistics(kStatDriverDownloaded + vpid + PingbackParam(L"downloadduration", std::to_wstring(seconds)));
  }
  if (result == plat::ERROR_CANCELLED) TraceLog("DownloadPDADriver DownloadFile ERROR_CANCELLED");
  if (result == plat::QUIL_E_DOWNLOAD_RUNNING) TraceLog("DownloadPDADriver DownloadFile E_SAME_TASK_DOWNLOADING");
  return result >= 0 && result != plat::ERROR_CANCELLED;
}

bool CDriverInstall::InstallPackage(const DeviceRecord& record) {
  CInstallControl* control = CInstallControl::GetInstance();
  if (control == nullptr) return false;
  DriverInstallArgs args;
  args.package_path = record.Aux.PackagePath;
  args.extra_params = record.Aux.DriverParams;
  args.device_key = record.Key;
  args.vendor_id = record.Info.VendorID;
  args.product_id = record.Info.ProductID;
  args.manufacturer = record.Info.ManufactureName;
  return control->InstallDriver(args);
}

void CDriverInstall::Stop() {
  CDHAutoLock lock(&lock_);
  running_ = false;
  result_ = false;
}

void CDriverInstall::Run() {
  std::wstring url;
  bool result = false;
  {
    CDHAutoLock lock(&lock_);
    running_ = true;
    url = url_;
    result = result_;
  }
  if (result) {
    if (CDownloadManager* downloads = CDownloadManager::GetInstance()) downloads->CloseDownloadWindow(url);
  }
}

// The event is manual-reset and starts unsignalled. Once set it stays set, which is how one Abort
// also stops later runs.
CInstallControl::CInstallControl() : abort_event_(plat::CreateEvent(plat::TRUE, plat::FALSE)) {}

CInstallControl::~CInstallControl() {
  if (abort_event_ != nullptr) plat::CloseHandle(abort_event_);
}

// Does not take the lock: InstallDriver holds it while waiting for the program, so Abort would
// block until the installer had ended by itself.
void CInstallControl::Abort() {
  if (abort_event_ != nullptr) plat::SetEvent(abort_event_);
}

std::wstring CInstallControl::SafeNamePart(const std::wstring& name) {
  std::wstring safe;
  for (wchar_t c : name) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       c == L'-' || c == L'_';
    // Separators, dots, spaces and non-ASCII letters become '_', so the name cannot add folder
    // levels: "A/B Co." gives "A_B_Co_".
    safe += plain ? c : L'_';
  }
  return safe.empty() ? L"_" : safe;
}

bool CInstallControl::InstallDriver(const DriverInstallArgs& args) {
  TraceLog("begin install driver:%s\n", plat::WideToUtf8(args.package_path).c_str());
  bool result = false;
  {
    // Held until the installer wait ends, because program_ and params_ are shared by all installs
    // and a second one would overwrite them.
    CDHAutoLock lock(&lock_);
    if (plat::PathFileExists(args.package_path)) {
      // Cleared first so that a failed preparation does not leave the previous phone's command
      // line behind.
      program_.clear();
      params_.clear();
      use_params_ = false;
      std::wstring program;
      if (!PreparePackage(args.package_path, &program, args.vendor_id, args.product_id, args.extra_params,
                          args.manufacturer)) {
        TraceLog("install init error\n");
        return false;
      }
      program_ = program;
      TraceLog("start install driver:%s\n", plat::WideToUtf8(program_).c_str());
      result = RunInstaller();
    }
  }
  TraceLog("driver install finish:%d\n", result ? 1 : 0);
  return result;
}

bool CInstallControl::PreparePackage(const std::wstring& package_path, std::wstring* program, plat::WORD vendor_id,
                                     plat::WORD product_id, const std::wstring& /*extra_params*/,
                                     const std::wstring& manufacturer) {
  if (package_path.find(L".zip") == std::wstring::npos) return false;
  CUtilityFuncs::GetModulePath(program, L"DPInst.exe");
  wchar_t ids[16];
  // Ids are padded to four hex digits: 0x1234 and 0xAB give "_1234_00AB", ten characters plus the
  // terminator.
  std::swprintf(ids, sizeof(ids) / sizeof(ids[0]), L"_%04X_%04X", vendor_id, product_id);
  const std::wstring folder = CUtilityFuncs::GetAppDataPath(L"temp/") + SafeNamePart(manufacturer) + ids;
  if (!CUtilityFuncs::UnzipFile(package_path, folder)) return false;
  // A package is rules for the installer program; one that brings a program of its own is
  // not run (nothing downloaded is executed here). The installer grants access to this phone
  // only, and only when the package names it.
  wchar_t device[24];
  std::swprintf(device, sizeof(device) / sizeof(device[0]), L" /VID %04X /PID %04X", vendor_id, product_id);
  // The folder is quoted because the data path may contain spaces.
  params_ = L" /F /PATH \"" + folder + L"\" /SE /SW /LM" + device;
  use_params_ = true;
  return true;
}

bool CInstallControl::RunInstaller() {
  plat::SHELLEXECUTEINFO info;
  info.fMask = plat::SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = program_.c_str();
  info.lpParameters = use_params_ ? params_.c_str() : nullptr;
  info.nShow = plat::SW_SHOWNORMAL;
  const std::string program = plat::WideToUtf8(program_);
  const std::string params = plat::WideToUtf8(params_);
  // The zero timeout only polls the event, so nothing starts after an Abort. A missing event is
  // refused as well, since the wait below needs a valid second handle.
  if (abort_event_ == nullptr || plat::WaitForSingleObject(abort_event_, 0) == plat::WAIT_OBJECT_0 ||
      !plat::ShellExecuteEx(&info)) {
    TraceLog("ShellExecuteEx fail:[%s]para=[%s]\n", program.c_str(), params.c_str());
    return false;
  }
  TraceLog("ShellExecuteEx success:[%s]para=[%s]\n", program.c_str(), params.c_str());
  if (info.hProcess != nullptr) {
    // The process comes first: if it ends just as Abort is called, the wait reports the lower
    // index and the finished program is not terminated.
    const plat::HANDLE waits[] = {info.hProcess, abort_event_};
    const plat::DWORD waited =
        plat::WaitForMultipleObjects(2, waits, plat::FALSE, GetDeviceFlowTimings().installer_wait_ms);
    // Only an abort ends the program. After a timeout it keeps running and just the handle is
    // closed.
    if (waited == plat::WAIT_OBJECT_0 + 1) {
      plat::TerminateProcess(info.hProcess, 1);
      // Termination is asynchronous, so this waits until the process is really gone.
      plat::WaitForSingleObject(info.hProcess, plat::INFINITE);
    }
    plat::CloseHandle(info.hProcess);
  }
  // True means started, also after an abort or timeout; the exit code is not read.
  return true;
}
