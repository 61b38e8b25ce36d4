/*
 * Finds out whether a phone's driver is installed and running, and reads a device's ids,
 * interfaces and names from its hub port. FirstCheckDriver lets pending installs settle and checks
 * once; if a driver still seems to be needed, SecondCheckDriver sets the device up again and
 * UpdateDriverState repeats the check with pauses. The steps work on copies of the record fetched
 * from the host and report through SetGuideState. GetDeviceInfo is a separate path that turns the
 * hub's raw descriptors into a USBDeviceInfo.
 */
#include "devicelink/device/usb_control.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/records/platform_codes.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/known_folders.h"
#include "platform/file/locked_file.h"
#include "platform/thread/thread.h"
#include "platform/usb/usb_devnode.h"

namespace {

// The adb interface of an Android phone, as its compatible id names it (lower case).
constexpr const wchar_t* kAndroidAdbCompatibleId = L"class_ff&subclass_42&prot_01";
constexpr int kRecheckAttempts = 4;
constexpr plat::DWORD kPendingInstallWaitMs = 5000;
// Older systems are waited for in short steps: a notice at the 31st wait, at most 92 waits.
constexpr int kPendingNoticeWait = 30;
constexpr int kPendingLastWait = 91;
constexpr int kFirstVersionCodeOfNewerSystems = 6;
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

std::wstring Upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
  return text;
}

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

std::wstring DeviceId(plat::WORD vendor_id, plat::WORD product_id, bool upper) {
  wchar_t text[32];
  // Pads to four digits: 0x5C6 and 0x9 give "VID_05C6&PID_0009". Only the hex digits change case;
  // the "VID_" and "PID_" parts stay upper case.
  std::swprintf(text, 32, upper ? L"VID_%04X&PID_%04X" : L"VID_%04x&PID_%04x", vendor_id, product_id);
  return text;
}

// The path of a hub: its name behind "\\.\", which a name from the USB walk already has.
std::wstring HubPath(const std::wstring& name) {
  return name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0 ? name : std::wstring(kDevicePrefix) + name;
}

// Asks the system to set the device up again (its driver rules are applied anew).
void Reenumerate(const USBDeviceInfo& info) {
  // Hub ports count from 1, so zero or less means the port is not known and there is no node to
  // look up.
  if (info.UsbPort <= 0) return;
  plat::DEVINST node;
  if (plat::CM_Locate_DevNode(&node, HubPath(info.UsbCtrlName), static_cast<plat::ULONG>(info.UsbPort)) ==
      plat::CR_SUCCESS) {
    // Asynchronous: the call returns before the device is set up again, which is why the checks
    // pause before looking at it. A node that is not found is skipped silently.
    plat::CM_Reenumerate_DevNode(node, plat::CM_REENUMERATE_RETRY_INSTALLATION | plat::CM_REENUMERATE_ASYNCHRONOUS);
  }
}

bool ReadConnection(const plat::UsbHub& hub, int port, plat::USB_NODE_CONNECTION_INFORMATION_EX& info) {
  if (port <= 0) return false;
  // Selects the port the hub is asked about, so it must be set before the query.
  info.ConnectionIndex = static_cast<plat::ULONG>(port);
  return hub.GetNodeConnectionInformation(&info) != plat::FALSE;
}

}  // namespace

bool CUSBControl::FirstCheckDriver(IDriverCheckHost& worker) {
  DeviceRecord copy;
  worker.GetDeviceRecord(copy);
  TraceLog("Begin First CheckDriver: %s", plat::WideToUtf8(copy.Info.ProductName).c_str());
  // A timeout of 0 only polls. The re-enumeration and the longer wait are skipped when no install
  // is pending.
  plat::DWORD wait_result = plat::CMP_WaitNoPendingInstallEvents(0);
  if (wait_result != plat::WAIT_OBJECT_0) {
    worker.PostMessageToUI(kMsgUiUsbInfoReread);
    Reenumerate(copy.Info);
    WaitPendingInstalls(worker, wait_result);
  }
  worker.PostMessageToUI(kMsgUiUsbInfoReread);
  bool found = false;
  CheckSystemDriverState(worker, copy, found, true);
  worker.SetGuideState(copy.Info.GuideState);
  // Ready and stopped-service states are final here. A driver that is needed, or a state still
  // undecided, gets the second check, which reports its own state over the one just set.
  if (copy.Info.GuideState != kGuideStateNew && copy.Info.GuideState != kGuideStateNeedDriver) return true;
  return SecondCheckDriver(worker, found);
}

void CUSBControl::WaitPendingInstalls(IDriverCheckHost& worker, plat::DWORD& wait_result) {
  // Newer systems get at most two waits of 5 seconds, with a notice to the GUI between them, so
  // about 10 seconds in all.
  if (CUtilityFuncs::GetWindowsVersionCode() >= kFirstVersionCodeOfNewerSystems) {
    wait_result = plat::CMP_WaitNoPendingInstallEvents(kPendingInstallWaitMs);
    if (wait_result == plat::WAIT_TIMEOUT) {
      worker.PostMessageToUI(kMsgUiUsbInfoReread);
      wait_result = plat::CMP_WaitNoPendingInstallEvents(kPendingInstallWaitMs);
    }
    return;
  }
  // Ends as soon as nothing is pending. The counter starts at 0, so 30 is the 31st wait and 91 the
  // 92nd. Giving up is not an error: the caller goes on to check the driver with installs still
  // pending.
  for (int wait = 0; wait_result != plat::WAIT_OBJECT_0; ++wait) {
    wait_result = plat::CMP_WaitNoPendingInstallEvents(pending_poll_ms_);
    if (wait == kPendingNoticeWait) worker.PostMessageToUI(kMsgUiUsbInfoReread);
    if (wait >= kPendingLastWait) break;
    CUtilityFuncs::HideNewHardwareWizard();
  }
}

bool CUSBControl::SecondCheckDriver(IDriverCheckHost& worker, bool found) {
  DeviceRecord copy;
  worker.GetDeviceRecord(copy);
  Reenumerate(copy.Info);
  // If the first check did not find the device, it gets time to come back from the re-enumeration.
  // If it was found, the check follows at once.
  if (!found) {
    plat::Sleep(recheck_sleep_ms_);
    plat::CMP_WaitNoPendingInstallEvents(0);
  }
  // Read again because the host's record may have changed during the pause.
  worker.GetDeviceRecord(copy);
  TraceLog("Begin Second CheckDriver: %s", plat::WideToUtf8(copy.Info.ProductName).c_str());
  worker.PostMessageToUI(kMsgUiUsbInfoReread);
  return UpdateDriverState(worker);
}

// Makes one strict check and up to four strict rechecks, then up to four lenient ones if the port
// is still occupied: at most nine checks. The last one decides the state that is reported.
bool CUSBControl::UpdateDriverState(IDriverCheckHost& worker) {
  DeviceRecord copy;
  worker.GetDeviceRecord(copy);
  TraceLog("Begin CheckSystemDriverState: %04X_%04X", copy.Info.VendorID, copy.Info.ProductID);
  bool strict = true;
  bool found = false;
  CheckSystemDriverState(worker, copy, found, strict);
  // Re-enumerates and checks again until the driver is found, at most kRecheckAttempts times.
  const auto recheck = [&](const char* label) {
    // strict is captured by reference, so the second call of this lambda uses the value changed
    // below. Each round fetches the record anew, which also drops the state the previous check
    // left in the copy.
    for (int attempt = 0; !found && attempt < kRecheckAttempts; ++attempt) {
      Reenumerate(copy.Info);
      plat::Sleep(recheck_sleep_ms_);
      worker.GetDeviceRecord(copy);
      TraceLog("%s CheckSystemDriverState: %04X_%04X", label, copy.Info.VendorID, copy.Info.ProductID);
      CheckSystemDriverState(worker, copy, found, strict);
    }
  };
  recheck("Begin");
  if (!found) {
    // From here on, a matching device without a service counts as found, which ends the rechecks
    // early instead of using up all the tries.
    strict = false;
    // Further rechecks make sense only while something is still connected to the port; 1 means it
    // is.
    if (ReCheckUSBDeviceLeave(HubPath(copy.Info.UsbCtrlName), copy.Info.UsbPort) == 1) recheck("SSSS");
  }
  // The state is still new only for a special driver's device that is present but whose compatible
  // ids did not match. The driver files on disk then decide between ready and needed.
  if (copy.Info.GuideState == kGuideStateNew) {
    copy.Info.GuideState = TestSystemINF(copy.Info.VendorID, copy.Info.ProductID) ? kGuideStateDriverReady
                                                                                   : kGuideStateNeedDriver;
  }
  worker.SetGuideState(copy.Info.GuideState);
  return true;
}

// Looks for the phone among the present USB devices and derives the guide state from the service
// bound to it. The answers are found and record.Info.GuideState; the return value is true in each
// case. With strict set, a matching device without a service is reported as not found, so that
// callers try again.
bool CUSBControl::CheckSystemDriverState(IDriverCheckHost& worker, DeviceRecord& record, bool& found, bool strict) {
  USBDeviceInfo& info = record.Info;
  TraceLog("Begin CheckSystemDriverState: %s", plat::WideToUtf8(info.ProductName).c_str());
  info.GuideState = kGuideStateNew;
  found = false;
  const std::wstring device_id = DeviceId(info.VendorID, info.ProductID, true);
  const bool special = worker.IsSpecialDriver(info.VendorID, info.ProductID);
  const std::wstring expected = info.PDAPlatform == kPlatformAndroid ? kAndroidAdbCompatibleId : L"";

  for (const plat::UsbPnpDevice& device : plat::GetPresentUsbDevices()) {
    // Both sides are upper case, because the search is case-sensitive and the system's spelling
    // may differ.
    const std::wstring instance_id = Upper(device.instance_id);
    if (instance_id.find(device_id) == std::wstring::npos) continue;
    // For special drivers the vendor and product id are enough. The loop still goes on to the
    // compatible ids, and the state stays new if none match.
    if (special) found = true;

    std::wstring joined;
    for (const std::wstring& id : device.compatible_ids) joined += (joined.empty() ? L"" : L";") + id;
    TraceLog("GetCompatibleID Success: %s, %s", plat::WideToUtf8(joined).c_str(), plat::WideToUtf8(expected).c_str());
    // A phone can appear as several devices with the same ids, one for each interface; those
    // without the expected id are passed over.
    if (Lower(joined).find(expected) == std::wstring::npos) continue;

    found = true;
    if (device.service.empty()) {
      TraceLog("GetService Error: %s: %d", plat::WideToUtf8(instance_id).c_str(), plat::ERROR_INVALID_DATA);
      // Clears found for special drivers too. The state is "need driver" in both modes; only the
      // callers' rechecks differ.
      if (strict) found = false;
      info.GuideState = kGuideStateNeedDriver;
      break;
    }
    const std::wstring service = Upper(device.service);
    TraceLog("Begin TestDriverRunState: %s", plat::WideToUtf8(service).c_str());
    if (TestDriverRunState(device)) {
      // A running service means ready. One that is not running counts as stopped if it is the
      // service the record names, and otherwise as the wrong driver, so one is needed. The name
      // was made upper case above, so the record's DriverService must be upper case to match.
      info.GuideState = kGuideStateDriverReady;
    } else if (service == record.Aux.DriverService) {
      TraceLog("DriverService Error eDriverError: %s", plat::WideToUtf8(service).c_str());
      info.GuideState = kGuideStateServiceStopped;
    } else {
      TraceLog("DriverService Error eDriverUnInstall: %s", plat::WideToUtf8(service).c_str());
      info.GuideState = kGuideStateNeedDriver;
    }
    // The first matching device decides; later ones are not looked at.
    break;
  }
  if (!found) {
    TraceLog("CheckSystemDriverState NoFind");
    info.GuideState = kGuideStateNeedDriver;
  }
  return true;
}

bool CUSBControl::TestDriverRunState(const plat::UsbPnpDevice& device) { return plat::IsUsbServiceRunning(device); }

bool CUSBControl::TestSystemINF(plat::WORD vendor_id, plat::WORD product_id) {
  TraceLog("Begin TestSystemINFInner: vid%04X_pid%04X", vendor_id, product_id);
  return TestSystemINFInner(vendor_id, product_id);
}

// Searches the driver files in the folders of the system's search path for the phone's ids. It
// reads whole files, so it is much slower than the device check and serves only as the last resort
// for an undecided state.
bool CUSBControl::TestSystemINFInner(plat::WORD vendor_id, plat::WORD product_id) {
  const std::wstring search_path = plat::GetDriverSearchPath();
  std::vector<std::wstring> folders;
  for (size_t from = 0; from <= search_path.size();) {
    // The last folder has no ';' behind it, so the end is capped at the string's size. Empty parts
    // are dropped: "a;;b" gives "a" and "b".
    const size_t end = std::min(search_path.find(L';', from), search_path.size());
    if (end > from) folders.push_back(search_path.substr(from, end - from));
    from = end + 1;
  }
  if (folders.empty()) return false;

  TraceLog("Begin Scan Inf TestSystemINFInner");
  const std::wstring text1 = DeviceId(vendor_id, product_id, true);
  // File contents are searched case-sensitively, so the ids are tried with upper-case and with
  // lower-case hex digits.
  const std::wstring text2 = DeviceId(vendor_id, product_id, false);
  bool result = false;
  for (const std::wstring& written : folders) {
    const std::wstring folder = plat::ExpandEnvironmentStrings(written);
    TraceLog("Begin Scan Inf:%s", plat::WideToUtf8(folder + L"/" + plat::kDriverFilePattern).c_str());
    std::vector<std::wstring> files;
    plat::WIN32_FIND_DATA found;
    const plat::HFIND find = plat::FindFirstFile(folder + L"/" + plat::kDriverFilePattern, &found);
    // A folder that is missing or has no matching files adds nothing, and the scan goes on with
    // the next one.
    if (find != plat::INVALID_FIND_HANDLE) {
      do {
        files.push_back(folder + L"/" + found.cFileName);
      } while (plat::FindNextFile(find, &found));
      plat::FindClose(find);
    }
    for (const auto& file : files) {
      if (FileContainsText(file, text1, text2)) {
        result = true;
        // Leaves only this folder's files. A hit is kept, since result is not set back to false.
        break;
      }
    }
  }
  TraceLog("End Scan inf TestSystemINFInner");
  return result;
}

bool CUSBControl::FileContainsText(const std::wstring& path, const std::wstring& text1, const std::wstring& text2) {
  const std::optional<std::string> content = plat::ReadWholeFile(plat::WideToUtf8(path));
  // Unreadable files count as not containing the ids. The size test also guarantees the two bytes
  // read next.
  if (!content || content->size() <= 1) return false;
  const std::string& bytes = *content;

  // FF FE is the byte order mark of little-endian UTF-16; other content is searched as single
  // bytes.
  if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    // Starts behind the mark and joins two bytes, low one first: 56 00 becomes 0x0056, 'V'. An odd
    // byte at the end is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (unit == 0) break;
      units += unit;
    }
    const std::wstring text = plat::Utf16ToWide(units);
    return text.find(text1) != std::wstring::npos || text.find(text2) != std::wstring::npos;
  }
  // Cuts at the first zero byte, like the UTF-16 branch. Without one, find gives npos and the
  // whole content is kept.
  const std::string text = bytes.substr(0, bytes.find('\0'));
  return text.find(plat::WideToUtf8(text1)) != std::string::npos ||
         text.find(plat::WideToUtf8(text2)) != std::string::npos;
}

// Returns 1 once a device that is not a hub is connected to the port, even if its descriptors
// cannot be read. Callers must therefore expect valid ids with interfaces or names left unfilled.
int CUSBControl::GetDeviceInfo(USBDeviceInfo& u) {
  const std::unique_ptr<plat::UsbHub> hub = plat::UsbHub::Open(HubPath(u.UsbCtrlName));
  if (!hub) return 0;
  plat::USB_NODE_CONNECTION_INFORMATION_EX connection;
  if (!ReadConnection(*hub, u.UsbPort, connection) || connection.ConnectionStatus != plat::DeviceConnected ||
      connection.DeviceIsHub) {
    return 0;
  }
  const plat::USB_DEVICE_DESCRIPTOR& device = connection.DeviceDescriptor;
  u.VendorID = device.idVendor;
  u.ProductID = device.idProduct;
  const plat::ULONG port = connection.ConnectionIndex;
  if (const auto config = GetConfigDescriptor(*hub, port)) {
    // The interface tables are filled in any case; strings are requested only if the device
    // descriptor names at least one.
    if (ParseInterfaceTables(*config, device, u)) ReadStringDescriptors(*hub, port, device, u);
  }
  return 1;
}

std::optional<std::vector<plat::BYTE>> CUSBControl::GetConfigDescriptor(const plat::UsbHub& hub, plat::ULONG port) {
  // The high byte selects the descriptor type and the low byte the index, here the first
  // configuration: 2 << 8 is 0x0200.
  constexpr plat::WORD kConfigurationValue = plat::USB_CONFIGURATION_DESCRIPTOR_TYPE << 8;
  constexpr size_t kHeadLength = sizeof(plat::USB_CONFIGURATION_DESCRIPTOR);
  std::vector<plat::BYTE> head;
  if (!hub.GetDescriptorFromNodeConnection(port, kConfigurationValue, 0, kHeadLength, &head) ||
      head.size() != kHeadLength) {
    return std::nullopt;
  }
  // The total length is in bytes 2 and 3, low byte first: 20 00 means 32 bytes. The fixed head is
  // read first to learn how much to ask for.
  const plat::WORD total = static_cast<plat::WORD>(head[2] | (head[3] << 8));
  if (total < kHeadLength) return std::nullopt;
  std::vector<plat::BYTE> whole;
  // The second answer must have the announced size and repeat the same total, so a short read or a
  // device changed between the two requests is rejected.
  if (!hub.GetDescriptorFromNodeConnection(port, kConfigurationValue, 0, total, &whole) || whole.size() != total ||
      static_cast<plat::WORD>(whole[2] | (whole[3] << 8)) != total) {
    return std::nullopt;
  }
  return whole;
}

bool CUSBControl::ParseInterfaceTables(const std::vector<plat::BYTE>& config,
                                       const plat::USB_DEVICE_DESCRIPTOR& device, USBDeviceInfo& u) {
  const bool has_strings = device.iManufacturer != 0 || device.iProduct != 0 || device.iSerialNumber != 0;
  // Limits the walk to the smaller of the received and the declared size; a buffer too short to
  // hold the length gives 0 and no entries.
  const size_t end = config.size() >= 4 ? std::min<size_t>(config.size(), config[2] | (config[3] << 8)) : 0;
  int n = 0;
  for (size_t at = 0; end - at >= 3 && n < kInterfaceTableSize;) {
    const plat::BYTE length = config[at];
    // A zero length would keep the loop on the same spot, and one beyond the end would read past
    // the buffer. This also keeps at <= end, so the unsigned end - at cannot wrap.
    if (length == 0 || length > end - at) break;
    // The minimum length of 9 keeps offsets 5 to 7 inside the descriptor. Class 0 is left out
    // because it marks the end of the table for its readers; slots behind the last entry are not
    // cleared, so the caller must pass them zeroed.
    if (config[at + 1] == plat::USB_INTERFACE_DESCRIPTOR_TYPE && (length == 9 || length == 12) &&
        config[at + 5] != 0) {
      u.InterfaceClass[n] = config[at + 5];
      u.InterfaceSubClass[n] = config[at + 6];
      u.InterfaceProtocol[n] = config[at + 7];
      ++n;
    }
    at += length;
  }
  return has_strings;
}

void CUSBControl::ReadStringDescriptors(const plat::UsbHub& hub, plat::ULONG port,
                                        const plat::USB_DEVICE_DESCRIPTOR& device, USBDeviceInfo& u) {
  std::vector<plat::BYTE> languages;
  // String index 0 holds the list of languages. Four bytes are the header and one language;
  // without them no string can be requested.
  if (!GetStringDescriptor(hub, languages, port, 0, 0) || languages.size() < 4) return;
  // Takes the first language offered: bytes 09 04 give 0x0409.
  const plat::WORD language = static_cast<plat::WORD>(languages[2] | (languages[3] << 8));
  const auto read = [&](plat::BYTE index, std::wstring& text) {
    // Index 0 means the device has no such string, so the field keeps its value. A failed read of
    // a named string empties it instead.
    if (index == 0) return;
    std::vector<plat::BYTE> descriptor;
    std::u16string units;
    if (GetStringDescriptor(hub, descriptor, port, index, language)) {
      // Skips the length and type bytes, then joins the UTF-16 units, low byte first, up to a zero
      // unit.
      for (size_t i = 2; i + 1 < descriptor.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(descriptor[i] | (descriptor[i + 1] << 8));
        if (unit == 0) break;
        units += unit;
      }
    }
    text = plat::Utf16ToWide(units);
  };
  read(device.iManufacturer, u.ManufactureName);
  read(device.iProduct, u.ProductName);
  read(device.iSerialNumber, u.SerialNum);
}

bool CUSBControl::GetStringDescriptor(const plat::UsbHub& hub, std::vector<plat::BYTE>& descriptor, plat::ULONG port,
                                      plat::BYTE index, plat::WORD language) {
  std::vector<plat::BYTE> answer;
  const plat::WORD value = static_cast<plat::WORD>((plat::USB_STRING_DESCRIPTOR_TYPE << 8) | index);
  // 255 is the most a one-byte length can announce. The answer must be a string descriptor of
  // exactly its stated, even length; otherwise the caller's buffer stays untouched.
  if (!hub.GetDescriptorFromNodeConnection(port, value, language, 255, &answer) || answer.size() <= 1 ||
      answer[1] != plat::USB_STRING_DESCRIPTOR_TYPE || answer.size() != answer[0] || answer[0] % 2 != 0) {
    return false;
  }
  descriptor = std::move(answer);
  return true;
}

int CUSBControl::ReCheckUSBDeviceLeave(const std::wstring& path, int port) {
  const std::unique_ptr<plat::UsbHub> hub = plat::UsbHub::Open(path);
  if (!hub) {
    TraceLog("CUSBControl::ReCheckUSBDeviceLeave CreateFile %s Failed!", plat::WideToUtf8(path).c_str());
    return 0;
  }
  plat::USB_NODE_CONNECTION_INFORMATION_EX connection;
  // 1 means a device is still connected, 0 that it left or the port could not be read. Its ids are
  // not compared, so another device on the same port also gives 1.
  const int result = ReadConnection(*hub, port, connection) && connection.ConnectionStatus == plat::DeviceConnected;
  TraceLog("CUSBControl::ReCheckUSBDeviceLeave DevName is %s , return value is %s", plat::WideToUtf8(path).c_str(),
           result == 1 ? "TRUE" : "FALSE");
  return result;
}
