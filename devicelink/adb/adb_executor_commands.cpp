// The adb runner: the server, forwards, packages and pulls, one adb command each.
#include <cwctype>
#include <set>

#include "devicelink/adb/adb_arguments.h"
#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_output.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/sync_objects.h"
#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/locked_file.h"

namespace {

// The adb lock and the server-started flag it guards.
CDHCriticalSection g_adb_lock;
// Both functions below hold the lock while adb runs, so a second caller waits for a start or kill
// in progress to end before it reads the flag.
bool g_server_started = false;

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// A line "serial<TAB>state" of " devices" (any serial when serial is empty).
bool ListsDeviceState(const std::wstring& output, const std::wstring& serial, const std::wstring& state) {
  // OutputLines has already cut the trailing carriage return, so the state can be compared as the
  // whole rest of the line. For "ab12<TAB>device" the tab is at 4: serial "ab12" with state
  // "device" matches, while serial "ab1" does not, because all four characters before the tab are
  // compared. The heading line of the list has no tab and is passed over.
  for (const std::wstring& line : OutputLines(output)) {
    const size_t tab = line.find(L'\t');
    if (tab == std::wstring::npos) continue;
    if ((serial.empty() || line.compare(0, tab, serial) == 0) && line.compare(tab + 1, std::wstring::npos, state) == 0 &&
        (serial.empty() || tab == serial.size())) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool CAdbExecutor::StartServer() {
  CDHAutoLock lock(&g_adb_lock);
  // Only the first call runs adb; later calls return true at once until KillServer clears the
  // flag.
  if (g_server_started) return true;
  g_server_started = true;
  std::wstring output;
  return RunAdbCommand(L" start-server", kAdbStartServerMs, output);
}

bool CAdbExecutor::KillServer() {
  CDHAutoLock lock(&g_adb_lock);
  // With the flag clear no command is run and the answer is true, so a server that StartServer was
  // not asked for is left alone.
  if (!g_server_started) return true;
  g_server_started = false;
  std::wstring output;
  return RunAdbCommand(L" kill-server", kAdbKillServerMs, output);
}

plat::HRESULT CAdbExecutor::GetADBStatus(std::string& raw_out, const std::wstring& serial, plat::DWORD timeout_ms) {
  // The answer rests on the text of the list alone; whether the run itself succeeded is not looked
  // at, and a list without a matching line leaves E_FAIL.
  std::wstring output;
  RunAdbCommand(L" devices", timeout_ms, output);
  raw_out = plat::WideToUtf8(output);
  plat::HRESULT result = plat::E_FAIL;
  const std::string narrow_serial = plat::WideToUtf8(serial);
  // The serial becomes part of a pattern for RegexMatch, so one that IsPlainDeviceSerial refuses
  // is never matched and the result stays E_FAIL.
  const bool plain = serial.empty() || IsPlainDeviceSerial(serial);
  // The order decides when the serial is empty and several phones are listed: one unauthorized
  // phone outranks an offline one, and S_OK is reached only when neither state was found.
  if (plain && (ListsDeviceState(output, serial, L"unauthorized") ||
                RegexMatch(raw_out, narrow_serial + "\tunauthorized"))) {
    result = kAdbDeviceUnauthorized;
  } else if (plain && (ListsDeviceState(output, serial, L"offline") ||
                       RegexMatch(raw_out, narrow_serial + "\toffline"))) {
    result = kAdbDeviceOffline;
  } else if (plain && (ListsDeviceState(output, serial, L"device") || RegexMatch(raw_out, narrow_serial + "\tdevice"))) {
    result = plat::S_OK;
  }
  TraceLog("GetADBStatus[%s]:adbinfo=[%s][%ld]\n", narrow_serial.c_str(), raw_out.c_str(), static_cast<long>(result));
  return result;
}

void CAdbExecutor::RunAdbUsb() {
  std::wstring output;
  RunAdbCommand(L" usb", kAdbUsbMs, output);
}

bool CAdbExecutor::ForwardTcpPort(int port) {
  StartServer();
  std::wstring output;
  // The same number is used on both sides: port 5000 gives " forward tcp:5000 tcp:5000", the local
  // port first and the phone's port second.
  const std::wstring spec = L"tcp:" + std::to_wstring(port);
  // adb reports a port it could not take ("error: cannot bind listener") as text only.
  return RunOnDevice(L" forward " + spec + L" " + spec, kAdbForwardMs, output) &&
         output.find(L"error:") == std::wstring::npos;
}

plat::HRESULT CAdbExecutor::StartProxy() {
  std::wstring output;
  // The result of the run is ignored: am can report a failure in its text only, so the checks
  // below judge that text.
  RunOnDevice(std::wstring(L" shell am start -n ") + kAgentPackage + L"/" + kAgentActivity + L" ", kAdbStartProxyMs,
              output);
  const std::string text = plat::WideToUtf8(output);
  // am prints "Starting: Intent" before it finds that the activity does not exist, so the
  // error texts are looked for first.
  if (Contains(output, L"Not found") || Contains(output, L"not exist") || Contains(output, L"Error: Unknown option")) {
    TraceLog("CAdbExecutor::StartProxy E_INSTALL_ERROR\n");
    return kAdbAgentStartError;
  }
  if (Contains(output, L"Starting: Intent")) {
    TraceLog("CAdbExecutor::StartProxy Start Proxy Success res:%s\n", text.c_str());
    return plat::S_OK;
  }
  if (Contains(output, L"offline")) {
    TraceLog("CAdbExecutor::StartProxy E_PDA_OFFLINE\n");
    return kAdbDeviceOffline;
  }
  TraceLog("CAdbExecutor::StartProxy E_FAIL res:%s\n", text.c_str());
  return plat::E_FAIL;
}

bool CAdbExecutor::UninstallApp(const std::wstring& package, std::wstring& out) {
  // The name goes into command lines below, the second time without quotes, so a refused name must
  // stop here before adb is run.
  if (!IsPlainPackageName(package)) {
    out = kAdbTextPackageRefused;
    return false;
  }
  StartServer();
  std::wstring output;
  RunOnDevice(L" uninstall " + QuoteCommandArgument(package), kAdbUninstallMs, output);
  TraceLog("UninstallApp %s:[%s]\n", plat::WideToUtf8(package).c_str(), plat::WideToUtf8(output).c_str());
  // The caller gets the output as a single line without double quotes. Each character is replaced
  // by one other, so the length stays the same.
  for (wchar_t& c : output) {
    if (c == L'\r' || c == L'\n') c = L' ';
    if (c == L'"') c = L'\'';
  }
  // "Success" is looked for in the shortened text; when it is not found there, the package query
  // below decides.
  if (output.size() > kAdbUninstallOutputMax) output.resize(kAdbUninstallOutputMax);
  out = output;
  if (Contains(output, L"Success")) return true;
  // Gone only when the phone answered the check and did not list the package.
  std::wstring listing;
  std::set<std::wstring> packages;
  // pm lists every package whose name contains the given text, so asking for "com.a" may also list
  // "com.a.b"; the exact name is therefore looked up in the set. An empty listing from a good run
  // counts as gone, while a failed run or an unreadable listing gives false.
  return RunOnDevice(L" shell pm list packages " + package, kAdbPackageQueryMs, listing) &&
         ParsePackageList(listing, &packages) && packages.count(package) == 0;
}

bool CAdbExecutor::IsPackageInstalled(const std::wstring& package) {
  if (package.empty()) return false;
  if (!IsPlainPackageName(package)) {
    TraceLog("IsPackageInstalled: refused package name\n");
    return false;
  }
  std::wstring output;
  std::set<std::wstring> packages;
  RunOnDevice(L" shell pm list packages " + package, kAdbPackageQueryMs, output);
  // False also covers a listing that could not be parsed, so it does not prove that the package is
  // absent. That is why UninstallApp runs a query of its own.
  return ParsePackageList(output, &packages) && packages.count(package) != 0;
}

// S_OK needs only one of the two values. An output parameter whose key is not found keeps what the
// caller put there, so callers should set both beforehand.
plat::HRESULT CAdbExecutor::GetPackageVersion(const std::wstring& package, int& version_code,
                                              std::wstring& version_name) {
  if (!IsPlainPackageName(package)) return plat::E_INVALIDARG;
  std::wstring output;
  RunOnDevice(L" shell dumpsys package " + package, kAdbPackageQueryMs, output);
  if (output.empty()) return plat::E_FAIL;
  bool has_code = false;
  bool has_name = false;
  // Only the found flag is used here, because the value returned would run on to the end of the
  // line and take in whatever follows the number.
  ValueAfterKey(output, L"nCode=", &has_code);
  if (has_code) {
    // The 6 is the length of "nCode=", the tail of "versionCode=". In "versionCode=123 minSdk=21"
    // the digits end at the space and give 123.
    const size_t at = output.find(L"nCode=") + 6;
    size_t end = at;
    while (end < output.size() && std::iswdigit(output[end])) ++end;
    // At most nine digits are converted: 999999999 fits an int, whereas std::stoi throws on a
    // number that is too large. No digits, or ten and more, give 0.
    version_code = end > at && end - at < 10 ? std::stoi(output.substr(at, end - at)) : 0;
  }
  const std::wstring name = ValueAfterKey(output, L"versionName=", &has_name);
  if (has_name) version_name = name;
  return has_code || has_name ? plat::S_OK : plat::E_FAIL;
}

bool CAdbExecutor::SetInstallLocation(int location) {
  // For pm, 0 lets the system choose, 1 is internal and 2 is external storage; a value outside
  // that range becomes 0.
  if (location < 0 || location >= 3) location = 0;
  std::wstring output;
  return RunOnDevice(L" shell pm set-install-location " + std::to_wstring(location), kAdbInstallLocationMs, output);
}

// The local path is scratch space: what lies there after the pull is deleted on success and on
// failure alike, so it must not name a file worth keeping. The text is assigned only on success.
bool CAdbExecutor::PullAndReadFile(const std::wstring& remote_path, std::string& text, const std::wstring& local_path) {
  std::wstring output;
  const bool pulled =
      RunOnDevice(L" pull " + QuoteCommandArgument(remote_path) + L" " + QuoteCommandArgument(local_path), kAdbPullMs,
                  output);
  // A pull that failed or was ended at its time limit may have left part of the file.
  if (!pulled || !plat::PathFileExists(local_path)) {
    plat::DeleteFile(local_path);
    return false;
  }
  const auto content = plat::ReadWholeFile(plat::WideToUtf8(local_path), kAdbPulledFileMax);
  plat::DeleteFile(local_path);
  if (!content) return false;
  text = *content;
  return true;
}
