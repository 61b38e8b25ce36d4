// CJsonUtility: the device JSON, the web services' answers, the web pages' lists and the
// driver-search request.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_utility.h"
#include "foundation/base/string_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

using json_reader::AnsiText;
using json_reader::Has;
using json_reader::Number;
using json_reader::Text;
using json_reader::WideText;
using Poco::JSON::Object;

namespace {

// Signing key of the driver search; it travels only inside the MD5 input.
constexpr char kDriverSearchKey[] = "qlendrova$5826";

// The cast to unsigned char is required because tolower is undefined for negative values other
// than EOF.
bool EqualsNoCase(const std::string& text, const char* expected) {
  std::size_t i = 0;
  for (; expected[i] != '\0'; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                std::tolower(static_cast<unsigned char>(expected[i]))) {
      return false;
    }
  }
  // Rejects text that merely starts with the expected word, such as "trueX".
  return i == text.size();
}

}  // namespace

// Reads the keys that BuildDeviceJson writes, except DeviceID and GuideState. The fields are
// stored one by one, so after a return of 0 the caller's info may hold a mix of old and new
// values.
int CJsonUtility::ParseUsbDeviceInfo(const std::string& text, USBDeviceInfo* info) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || info == nullptr) return 0;
    info->VendorID = Number<Poco::UInt16>(root, "VendorID");
    info->ProductID = Number<Poco::UInt16>(root, "ProductID");
    info->UsbPort = Number<Poco::Int32>(root, "UsbPort");
    info->ManufactureName = AnsiText(root, "ManufactureName");
    info->ProductName = AnsiText(root, "ProductName");
    // Without the key the serial number already in info stays.
    if (Has(root, "SerialNum")) info->SerialNum = AnsiText(root, "SerialNum");
    info->UsbCtrlName = AnsiText(root, "UsbCtrlName");
    info->PDAPlatform = CUtilityFuncs::GetOSTypeFromName(Text(root, "PDAPlatform").c_str());
    if (Has(root, "InterfaceClasses")) {
      const Poco::JSON::Array::Ptr interfaces = json_reader::Array(root, "InterfaceClasses");
      // The cap keeps a longer array from writing past the fixed interface tables.
      const std::size_t count = std::min<std::size_t>(interfaces->size(), kInterfaceTableSize);
      for (std::size_t i = 0; i < count; ++i) {
        const Object::Ptr entry = interfaces->getObject(static_cast<unsigned>(i));
        // getObject yields a null pointer for an element that is not an object; slot i then keeps
        // its former values.
        if (entry.isNull()) continue;
        info->InterfaceClass[i] = Number<Poco::UInt8>(entry, "InterfaceClass");
        info->InterfaceSubClass[i] = Number<Poco::UInt8>(entry, "InterfaceSubClass");
        info->InterfaceProtocol[i] = Number<Poco::UInt8>(entry, "InterfaceProtocol");
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Nothing is written unless Result is 1. The keys after it are optional, and aux keeps its earlier
// value for one that is absent.
void CJsonUtility::ParseDriverSearchResult(const std::string& text, DeviceAuxInfo* aux) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || aux == nullptr) return;
    if (Number<Poco::Int32>(root, "Result") != 1) return;
    if (Has(root, "url")) aux->DriverUrl = AnsiText(root, "url");
    if (Has(root, "md5")) aux->DriverMd5 = AnsiText(root, "md5");
    if (Has(root, "service")) aux->DriverService = AnsiText(root, "service");
    if (Has(root, "size")) json_reader::ScanInt64(Text(root, "size"), &aux->DriverSize);
  } catch (...) {
  }
}

void CJsonUtility::ParseDeviceIdentifyResult(const std::string& text, int* result) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || result == nullptr) return;
    // Without the key *result is untouched, so the value the caller put there beforehand acts as
    // the default.
    if (Has(root, "result")) *result = Number<Poco::Int32>(root, "result");
  } catch (...) {
  }
}

// Adds to owner->Updates under the package name, and a later entry with the same name replaces the
// earlier one. An exception in one entry ends the whole loop, while the entries stored before it
// stay.
void CJsonUtility::ParseAppUpdateList(const std::string& text, MobilePhoneInfo* owner) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || owner == nullptr) return;
    const Poco::JSON::Array::Ptr updates = json_reader::Array(root, "appUpdateResult");
    for (unsigned i = 0; i < updates->size(); ++i) {
      const Object::Ptr entry = updates->getObject(i);
      if (entry.isNull()) continue;
      // A new AppInfo per entry keeps an optional key missing here from inheriting the previous
      // app's value.
      AppInfo app;
      if (Has(entry, "latestFileId")) app.AppId = Number<Poco::Int64>(entry, "latestFileId");
      if (Has(entry, "canUpdate")) app.CanUpdate = Number<bool>(entry, "canUpdate");
      if (Has(entry, "isPubkeyConflict")) {
        app.IsPubkeyConflict = Number<bool>(entry, "isPubkeyConflict");
      }
      if (Has(entry, "softwareId")) app.SoftwareId = Number<Poco::Int64>(entry, "softwareId");
      if (Has(entry, "minSdk")) app.MinSdk = Number<Poco::Int32>(entry, "minSdk");
      if (Has(entry, "latestApkVersion")) {
        app.LatestVersionName = WideText(entry, "latestApkVersion");
      }
      if (Has(entry, "packageName")) {
        app.PackageName = WideText(entry, "packageName");
        // Key is derived from the package name, so the two are set together. ParseAppDetail uses
        // the same hash, and the same package gets the same Key from both.
        app.Key = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(app.PackageName));
      }
      owner->Updates[app.PackageName] = app;
    }
  } catch (...) {
  }
}

void CJsonUtility::ParseUpdateDownloadInfo(const std::string& text, int* found,
                                           AppTaskInfo* task) {
  // Set before parsing so that bad text also reads as not found. This comes ahead of the shared
  // null check and therefore needs its own.
  if (found != nullptr) *found = -1;
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || found == nullptr || task == nullptr) return;
    const std::string url = Text(root, "downloadUrl");
    // The literal "nofind" is the answer's way of saying there is no download; *found then stays
    // -1 and the task keeps its URL.
    if (url != "nofind") {
      *found = 0;
      task->DownloadUrl = UTF8ToWString(url);
    }
    // Read in both cases. If this throws, *found and the URL keep what was set above.
    task->Icon = WideText(root, "iconUrl");
  } catch (...) {
  }
}

// There is no return value, so a failed parse shows only in what info holds: fields read before
// the exception are new, later ones are old.
void CJsonUtility::ParseCheckVersionResult(const std::string& text, UpdateCheckInfo* info) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || info == nullptr) return;
    info->Version = WideText(root, "version");
    info->UpdateFlag = Number<Poco::Int32>(root, "updateFlag");
    info->DownloadUrl = WideText(root, "downloadUrl");
    if (Has(root, "md5")) info->Md5 = WideText(root, "md5");
    // SizeGiven lets the caller tell a size that came with the answer from the default put in
    // below.
    info->SizeGiven = Has(root, "size");
    if (info->SizeGiven) {
      json_reader::ScanInt64(Text(root, "size"), &info->Size);
    } else {
      info->Size = kDefaultUpdateSize;
    }
  } catch (...) {
  }
}

// The size and the version code are read without a presence check, while the keys between them are
// optional. The version code comes last, so an exception there returns 0 with the other fields
// already changed.
int CJsonUtility::ParseAppDetail(const std::string& text, AppInfo* app) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || app == nullptr) return 0;
    app->Size = Number<Poco::Int64>(root, "apk_size");
    if (Has(root, "appname")) app->Name = WideText(root, "appname");
    if (Has(root, "icon")) app->Icon = WideText(root, "icon");
    if (Has(root, "package_name")) {
      app->PackageName = WideText(root, "package_name");
      app->Key = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(app->PackageName));
    }
    if (Has(root, "version_name")) app->VersionName = WideText(root, "version_name");
    if (Has(root, "downloadUrl")) app->Location = WideText(root, "downloadUrl");
    app->VersionCode = Number<Poco::Int32>(root, "version_code");
    return 1;
  } catch (...) {
    return 0;
  }
}

void CJsonUtility::ParseRecommendAppList(const std::string& text, std::vector<AppInfo>* apps) {
  if (apps == nullptr) return;
  // Clearing before the parse means an unreadable answer leaves an empty list, not the previous
  // one.
  apps->clear();
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || !Has(root, "recommendApp")) return;
    const Poco::JSON::Array::Ptr list = json_reader::Array(root, "recommendApp");
    for (unsigned i = 0; i < list->size(); ++i) {
      // An entry that does not read is left out; the others stay.
      try {
        const Object::Ptr entry = list->getObject(i);
        if (entry.isNull()) continue;
        AppInfo app;
        // The id and size are read as text and then scanned, unlike the Number reads in
        // ParseAppUpdateList.
        json_reader::ScanInt64(Text(entry, "appId"), &app.AppId);
        json_reader::ScanInt64(Text(entry, "appSize"), &app.Size);
        app.Name = WideText(entry, "appName");
        app.PackageName = WideText(entry, "packageName");
        // The push comes after all four reads, so an entry that throws halfway never reaches the
        // list.
        apps->push_back(app);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

// Appends to names without clearing it, and keeps duplicates. An exception ends the loop, leaving
// the names added so far.
void CJsonUtility::ParseJsPackageNameArray(const std::string& text,
                                           std::vector<std::wstring>* names) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || names == nullptr) return;
    // Dereferencing a null Poco pointer throws, so a null array would end in the catch below and
    // not crash.
    const Poco::JSON::Array::Ptr data = json_reader::Array(root, "data");
    for (unsigned i = 0; i < data->size(); ++i) {
      const Object::Ptr entry = data->getObject(i);
      if (!entry.isNull()) names->push_back(WideText(entry, "appPackageName"));
    }
  } catch (...) {
  }
}

// Follows the same pattern as ParseJsPackageNameArray: ids are appended, and those read before an
// exception stay.
void CJsonUtility::ParseJsAppIdArray(const std::string& text, std::vector<plat::INT64>* ids) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || ids == nullptr) return;
    const Poco::JSON::Array::Ptr data = json_reader::Array(root, "data");
    for (unsigned i = 0; i < data->size(); ++i) {
      const Object::Ptr entry = data->getObject(i);
      if (!entry.isNull()) ids->push_back(Number<Poco::Int64>(entry, "appId"));
    }
  } catch (...) {
  }
}

// All eight keys are required, and each is checked just before its read. The first missing one
// returns 0 but leaves earlier fields overwritten: without "icon", the id, size, name and URL have
// already changed. Use the task only after a return of 1.
int CJsonUtility::ParseAppTaskInfo(const std::string& text, AppTaskInfo* task) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || task == nullptr) return 0;
    if (!Has(root, "id")) return 0;
    task->AppId = Number<Poco::Int64>(root, "id");
    if (!Has(root, "size")) return 0;
    task->Size = Number<Poco::Int64>(root, "size");
    if (!Has(root, "name")) return 0;
    task->Name = WideText(root, "name");
    if (!Has(root, "url")) return 0;
    task->DownloadUrl = WideText(root, "url");
    if (!Has(root, "icon")) return 0;
    task->Icon = WideText(root, "icon");
    if (!Has(root, "packageName")) return 0;
    task->PackageName = WideText(root, "packageName");
    if (!Has(root, "minSdk")) return 0;
    task->MinSdk = Number<Poco::Int32>(root, "minSdk");
    if (!Has(root, "pubkey")) return 0;
    task->PublicKey = WideText(root, "pubkey");
    return 1;
  } catch (...) {
    return 0;
  }
}

int CJsonUtility::ParseEBookSettings(const std::string& text) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull()) return 0;
    // Compared as text in any letter case, so "TRUE" gives 1, while "1" or "yes" gives 0.
    return EqualsNoCase(Text(root, "ebookvisible"), "true") ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Builds the request in two passes over the same values: first a query-style string that ends with
// the key and is hashed, then the JSON body that carries the hash as sign. The ids go out in
// decimal, so vendor 0x05AC appears as 1452.
void CJsonUtility::BuildDriverSearchRequest(plat::WORD vendor_id, plat::WORD product_id,
                                            std::string* body) {
  if (body == nullptr) return;
  const int os = CUtilityFuncs::GetWindowsBitness();
  const std::string os_name = plat::WideToUtf8(CUtilityFuncs::GetWindowsVersionName());
  char buffer[260];
  // The hash covers this exact text, so changing a field's order, spelling or number format
  // changes the sign. A value changed here must change in the body too, including the fixed id of
  // 18.
  std::snprintf(buffer, sizeof buffer, "vid=%d&pid=%d&os=%d&osname=%s&id=18&key=%s", vendor_id,
                product_id, os, os_name.c_str(), kDriverSearchKey);
  std::string sign;
  // Must run before the next snprintf, which reuses the buffer and overwrites the signed text.
  Md5Hex(buffer, sign);
  std::snprintf(buffer, sizeof buffer,
                "{\"vid\":%d, \"pid\":%d, \"osname\":\"%s\", \"os\":%d, \"id\":18, \"sign\":\"%s\"}",
                vendor_id, product_id, os_name.c_str(), os, sign.c_str());
  *body = buffer;
}
