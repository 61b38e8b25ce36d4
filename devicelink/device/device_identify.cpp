/*
 * Classifies a USB device by writing a platform code into its record. Database lookups come first,
 * then tests on the lower-cased product name and the interface table, with the first conclusive
 * step ending the chain. The identification service is asked only if the platform is still unknown
 * afterwards. The order matters, because early steps leave provisional codes that later ones
 * overwrite or read.
 */
#include "devicelink/device/device_identify.h"

#include <Poco/UTF8String.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/json/json_utility.h"
#include "foundation/database/local_database.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

constexpr plat::WORD kAppleVendorId = 0x05AC;
// An identification answer at or above this score means an Android phone.
constexpr int kAndroidScore = 71;
// The web query runs on the USB scan: it must not hold the scan for long.
constexpr std::int64_t kIdentifyTimeoutUs = 10'000'000;

bool HasInterface(const USBDeviceInfo& info, plat::BYTE cls, plat::BYTE sub, plat::BYTE protocol) {
  // Class, subclass and protocol must match within the same entry. The first class 0 ends the
  // table, so entries behind it are not looked at.
  for (int i = 0; i < kInterfaceTableSize && info.InterfaceClass[i] != 0; ++i) {
    if (info.InterfaceClass[i] == cls && info.InterfaceSubClass[i] == sub &&
        info.InterfaceProtocol[i] == protocol) {
      return true;
    }
  }
  return false;
}

std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

bool Contains(const std::wstring& text, const wchar_t* word) {
  return text.find(word) != std::wstring::npos;
}

bool ContainsAny(const std::wstring& text, const std::vector<std::wstring>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::wstring& word) {
    // An empty word would be found in any text, so it is skipped.
    return !word.empty() && text.find(word) != std::wstring::npos;
  });
}

// The name must already be lower case, because the stored descriptions are compared as they are. A
// failed lookup counts as no match.
bool MatchesSpecialDescription(CLocalDatabase* db, const USBDeviceInfo& info, int os_type,
                               const std::wstring& name) {
  std::vector<std::wstring> descriptions;
  return db->GetSpecialDescriptions(info.VendorID, os_type, &descriptions) &&
         ContainsAny(name, descriptions);
}

}  // namespace

bool CDeviceIdentify::HasAdbInterface(const USBDeviceInfo& info) {
  return HasInterface(info, 0xFF, 0x42, 0x01);
}

bool CDeviceIdentify::HasCdcWmcInterface(const USBDeviceInfo& info) {
  return HasInterface(info, 0x02, 0x0B, 0x00);
}

bool CDeviceIdentify::HasIadInterface(const USBDeviceInfo& info) {
  return HasInterface(info, 0xEF, 0x01, 0x01);
}

void CDeviceIdentify::IdentifyLocal(DeviceRecord& record) {
  CLocalDatabase* db = CLocalDatabase::GetInstance();
  // Without the database the record stays untouched, so a platform that came in unknown goes on to
  // the service in Identify.
  if (db == nullptr) return;
  USBDeviceInfo& info = record.Info;
  const std::wstring name = Lowered(info.ProductName);

  // A known vendor gives only a provisional code. The steps below may replace it, and the last
  // test relies on it.
  if (db->GetVendorInfoByVid(&record)) info.PDAPlatform = kPlatformNotSmartPhone;
  if (info.VendorID != 0 && !info.SerialNum.empty() && db->GetPhoneStdModel(&record)) return;
  if (db->GetPDAInfo(&record)) return;
  if (db->GetUnknownPidOS(&record)) return;

  if (HasAdbInterface(info) || Contains(name, L"android") ||
      MatchesSpecialDescription(db, info, kPlatformAndroid, name)) {
    info.PDAPlatform = kPlatformAndroid;
    // The device is Android either way; a vendor without an Android entry turns it into the
    // unsupported variant.
    if (!db->GetVendorByOS(&record, kPlatformAndroid)) info.PDAPlatform = kPlatformAndroidUnsupported;
    return;
  }

  // The Windows Phone lookup runs only if the Windows CE one fails. A vendor match alone decides
  // nothing: without a matching name or interface the chain goes on.
  if (db->GetVendorByOS(&record, kPlatformWinCE) || db->GetVendorByOS(&record, kPlatformWinPhone)) {
    if (Contains(name, L"windows mobile") || Contains(name, L"rndis") ||
        Contains(name, L"activesync")) {
      info.PDAPlatform = kPlatformWinCE;
      return;
    }
    if (Contains(name, L"windows phone")) {
      info.PDAPlatform = kPlatformWinPhone;
      return;
    }
    if (HasIadInterface(info)) {
      info.PDAPlatform = kPlatformWinCE;
      return;
    }
  }

  if (db->GetVendorByOS(&record, kPlatformSymbian) &&
      (Contains(name, L"symbian") || HasCdcWmcInterface(info) ||
       MatchesSpecialDescription(db, info, kPlatformSymbian, name))) {
    info.PDAPlatform = kPlatformSymbian;
    return;
  }

  if (info.VendorID == kAppleVendorId) {
    if (Contains(name, L"iphone") || Contains(name, L"ipad")) {
      info.PDAPlatform = kPlatformIOS;
      return;
    }
    // Replacing the provisional code here also keeps other Apple devices out of the keyword test
    // below.
    info.PDAPlatform = kPlatformNotIdentified;
  }

  if (info.PDAPlatform == kPlatformNotSmartPhone) {
    std::vector<std::wstring> keys;
    // A known vendor's device keeps the not-a-smartphone code only if its name contains one of the
    // stored keywords; otherwise it ends as not identified.
    if (db->GetNonIntelligentKeys(&keys) && ContainsAny(name, keys)) return;
  }
  info.PDAPlatform = kPlatformNotIdentified;
}

void CDeviceIdentify::Identify(DeviceRecord& record) {
  IdentifyLocal(record);
  if (record.Info.PDAPlatform != kPlatformUnknown) return;
  // The threshold is inclusive: 71 makes the device Android, 70 leaves the platform unknown.
  if (QueryIdentifyService(record.Info) >= kAndroidScore) record.Info.PDAPlatform = kPlatformAndroid;
}

int CDeviceIdentify::QueryIdentifyService(const USBDeviceInfo& info) {
  const std::string url = EndpointUrl(kEndpointIdentify, "/judgePhone.htm");
  if (url.empty()) return 0;
  // The product name comes from the device and may hold quotes or backslashes, which would break
  // the JSON string unless escaped.
  const std::string key = Poco::UTF8::escape(plat::WideToUtf8(info.ProductName), true);
  const std::string body = "{\"vid\":" + std::to_string(info.VendorID) +
                           ", \"pid\":" + std::to_string(info.ProductID) + ", \"key\":\"" + key +
                           "\"}";
  std::string answer;
  HttpPost(answer, url, body, true, kIdentifyTimeoutUs);
  // Starting at 0 keeps a request without a usable answer below the Android threshold.
  int result = 0;
  CJsonUtility::ParseDeviceIdentifyResult(answer, &result);
  return result;
}
