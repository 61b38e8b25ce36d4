/*
 * Finds out whether a package is on the phone by running its package manager through adb and
 * searching the parsed names, and reads the connected phone's serial from the shared device state.
 * Names and serials are checked before the command is built, and a failure on the way becomes
 * Unknown or an empty serial.
 */
#include "shell/pages/recommend/package_presence.h"

#include <set>
#include <vector>

#include "devicelink/adb/adb_arguments.h"
#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_output.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

// The executor's device command (with the phone's selector) for the one query.
class CPackageQuery : public CAdbExecutor {
 public:
  using CAdbExecutor::CAdbExecutor;
  bool List(const std::wstring& package, std::wstring& output) {
    return RunOnDevice(L" shell pm list packages " + package, kAdbPackageQueryMs, output);
  }
};

// The serial goes into the adb command, so quotes, spaces and shell signs are refused. The colon
// admits the host:port serials of network devices, and an empty serial passes.
bool IsPlainSerial(const std::wstring& serial) {
  for (wchar_t c : serial) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       c == L'.' || c == L'-' || c == L'_' || c == L':';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

PackagePresence CheckPackagePresence(const std::wstring& serial, const std::wstring& package) {
  if (package.empty() || !IsPlainPackageName(package) || !IsPlainSerial(serial)) return PackagePresence::Unknown;
  CPackageQuery query(serial);
  std::wstring output;
  std::set<std::wstring> packages;
  if (!query.List(package, output) || !ParsePackageList(output, &packages)) return PackagePresence::Unknown;
  // pm filters by substring: asking for com.foo also lists com.foo.bar, so the exact name is
  // looked up in the set.
  return packages.count(package) != 0 ? PackagePresence::Installed : PackagePresence::Absent;
}

std::wstring ConnectedPhoneSerial() {
  std::vector<wchar_t> json(CSharedDeviceState::kSlotUnits, L'\0');
  if (!GetSharedDeviceState().ReadDeviceJson(json.data(), CSharedDeviceState::kSlotUnits)) return L"";
  USBDeviceInfo info;
  if (CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json.data()), &info) != 1) return L"";
  return info.SerialNum;
}
