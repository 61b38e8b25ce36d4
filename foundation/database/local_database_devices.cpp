// CLocalDatabase's phone reference data (vendors, models, drivers) and phone history.
#include "foundation/database/local_database.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

#include "foundation/base/trace_log.h"
#include "foundation/base/version_compare.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/thread/thread.h"

namespace {

// Plain substring search that respects case. The word lists come out of SQL lower(), so text has
// to be lower case already: "modem" is found in "usb modem" but not in "USB Modem". An empty word
// is found in every text; an empty list matches nothing.
bool Contains(const std::wstring& text, const std::vector<std::wstring>& words) {
  for (const auto& word : words) {
    if (text.find(word) != std::wstring::npos) {
      return true;
    }
  }
  return false;
}

// The Vendors column that marks vendors of the platform; null for other platforms.
const char* VendorPlatformColumn(int os_type) {
  // A column name cannot be bound as a statement parameter, so GetVendorByOS formats it into the
  // SQL; the choice is limited to these fixed literals.
  switch (os_type) {
    case kPlatformSymbian: return "bSymbian";
    case kPlatformAndroid: return "bAndroid";
    case kPlatformWinCE: return "bWinMobile";
    case kPlatformWinPhone: return "bWinPhone";
    default: return nullptr;
  }
}

}  // namespace

// Call it from inside a Run body: it neither takes the lock nor catches, so a database error
// travels as an exception to the caller's Run. The answer is in *found; the return value is true
// whenever the call returns at all.
bool CLocalDatabase::FindPhoneHistory(int vendor_id, const std::wstring& serial_number,
                                      bool* found) {
  CppSQLite3Buffer sql;
  CppSQLite3Statement statement = db_.compileStatement(
      sql.format("Select * From PhoneHistoryData Where vid = %d and SN =?;", vendor_id));
  statement.bind(1, std::wstring_view(serial_number));
  *found = !statement.execQuery().eof();
  return true;
}

// A row is identified by vendor id and serial number, so a phone that comes back with another
// product id updates its row instead of adding one. Without a serial number nothing is written.
// Lookup and write share one Run, so no other thread using this object can insert the same phone
// between them.
bool CLocalDatabase::SavePhoneHistory(const DeviceRecord& device) {
  const USBDeviceInfo& info = device.Info;
  if (info.SerialNum.empty()) {
    return false;
  }
  return Run("SavePhoneHistory", [&] {
    bool found = false;
    FindPhoneHistory(info.VendorID, info.SerialNum, &found);
    // Platforms are stored by name, not number; GetPhoneStdModel turns the name back with
    // GetOSTypeFromName, so the two mappings have to agree.
    const std::wstring os_name = CUtilityFuncs::GetOSTypeName(info.PDAPlatform);
    CppSQLite3Buffer sql;
    if (found) {
      // Only the ? marks count for bind: both %d are already digits in the text, so the serial
      // number in the Where clause is parameter 4.
      CppSQLite3Statement update = db_.compileStatement(sql.format(
          "Update PhoneHistoryData SET pid = %d, ProductName=?,StdModel = ?, OS = ? Where vid = "
          "%d and SN =?;",
          info.ProductID, info.VendorID));
      update.bind(1, std::wstring_view(info.ProductName));
      update.bind(2, std::wstring_view(device.Ext.StdModel));
      update.bind(3, std::wstring_view(os_name));
      update.bind(4, std::wstring_view(info.SerialNum));
      update.execDML();
    } else {
      CppSQLite3Statement insert = db_.compileStatement(
          sql.format("Insert into PhoneHistoryData (vid, pid, sn, ProductName, StdModel, OS) "
                     "VALUES(%d, %d, ?, ?, ?, ?);",
                     info.VendorID, info.ProductID));
      insert.bind(1, std::wstring_view(info.SerialNum));
      insert.bind(2, std::wstring_view(info.ProductName));
      insert.bind(3, std::wstring_view(device.Ext.StdModel));
      insert.bind(4, std::wstring_view(os_name));
      insert.execDML();
    }
    return true;
  });
}

// Looks the phone up by the key SavePhoneHistory writes under. When no row matches, the device
// stays as it was.
bool CLocalDatabase::GetPhoneStdModel(DeviceRecord* device) {
  if (device->Info.SerialNum.empty()) {
    return false;
  }
  return Run("GetPhoneStdModel", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Statement statement = db_.compileStatement(sql.format(
        "Select * From PhoneHistoryData Where vid = %d and SN =?;", device->Info.VendorID));
    statement.bind(1, std::wstring_view(device->Info.SerialNum));
    CppSQLite3Query query = statement.execQuery();
    if (query.eof()) {
      return false;
    }
    device->Ext.StdModel = query.getStringField(L"StdModel");
    device->Info.PDAPlatform = CUtilityFuncs::GetOSTypeFromName(query.getUtf8Field(L"OS").c_str());
    return true;
  });
}

bool CLocalDatabase::GetUnknownPidOS(DeviceRecord* device) {
  return Run("GetUnknownPidOS", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Query query =
        db_.execQuery(sql.format("Select os From UnknownPids Where vid = %d and pid = %d;",
                                 device->Info.VendorID, device->Info.ProductID));
    if (query.eof()) {
      return false;
    }
    device->Info.PDAPlatform = CUtilityFuncs::GetOSTypeFromName(query.getUtf8Field(L"OS").c_str());
    return true;
  });
}

bool CLocalDatabase::GetVendorByOS(DeviceRecord* device, int os_type) {
  const char* column = VendorPlatformColumn(os_type);
  if (column == nullptr) {
    return false;
  }
  return Run("GetVendorByOS", [&] {
    CppSQLite3Buffer sql;
    // One vendor id can have several rows, so the platform column picks among them; the text ends
    // in, say, "vid = 4660 and bAndroid=1". The first match is used, unlike in GetVendorInfoByVid.
    CppSQLite3Query query = db_.execQuery(sql.format(
        "Select VName,Comment From Vendors Where vid = %d and %s=1;", device->Info.VendorID, column));
    if (query.eof()) {
      return false;
    }
    device->Ext.VendorName = query.getStringField(L"VName");
    device->Ext.VendorComment = query.getStringField(L"Comment");
    return true;
  });
}

bool CLocalDatabase::GetVendorInfoByVid(DeviceRecord* device) {
  return Run("GetVendorInfoByVid", [&] {
    CppSQLite3Buffer sql;
    CppSQLite3Query query = db_.execQuery(
        sql.format("Select VName,Comment From Vendors Where vid = %d;", device->Info.VendorID));
    bool found = false;
    // Each row overwrites the one before, in the order SQLite returns them, as there is no Order
    // By. With no rows the device keeps its old vendor fields.
    for (; !query.eof(); query.nextRow()) {
      device->Ext.VendorName = query.getStringField(L"VName");
      device->Ext.VendorComment = query.getStringField(L"Comment");
      found = true;
    }
    return found;
  });
}

// Works in two steps: vendor and product id give the platform and a vnum, then vendor id and vnum
// pick the vendor row. The result tells whether the first step found the product; a missing vendor
// row still gives true and leaves the vendor fields alone.
bool CLocalDatabase::GetPDAInfo(DeviceRecord* device) {
  return Run("GetPDAInfo", [&] {
    const int vendor_id = device->Info.VendorID;
    CppSQLite3Buffer sql;
    CppSQLite3Query query = db_.execQuery(
        sql.format("Select ProductName,OS,SpeDes,StdModel,Screen,Vnum From sPDAInfo Where "
                   "vid=%d and pid=%d;",
                   vendor_id, device->Info.ProductID));
    if (query.eof()) {
      return false;
    }
    device->Info.PDAPlatform = CUtilityFuncs::GetOSTypeFromName(query.getUtf8Field(L"OS").c_str());
    const int vnum = query.getIntField(L"Vnum");
    // Columns can be read only while the query is open, so vnum is taken out first. The query is
    // closed before sql is reused for the second statement.
    query.finalize();
    CppSQLite3Query vendor = db_.execQuery(
        sql.format("Select VName,Comment From Vendors Where vid = %d and vnum=%d", vendor_id, vnum));
    if (!vendor.eof()) {
      device->Ext.VendorName = vendor.getStringField(L"VName");
      device->Ext.VendorComment = vendor.getStringField(L"Comment");
    }
    return true;
  });
}

// Appends to keys without clearing it. SQLite's built-in lower() folds ASCII letters only.
bool CLocalDatabase::GetNonIntelligentKeys(std::vector<std::wstring>* keys) {
  return Run("GetNonIntelligentKeys", [&] {
    CppSQLite3Query query = db_.execQuery("Select lower(Keys) as lKeys From NonIntelligentKey;");
    for (; !query.eof(); query.nextRow()) {
      keys->push_back(query.getStringField(L"lKeys"));
    }
    return true;
  });
}

bool CLocalDatabase::GetSpecialDescriptions(int vendor_id, int os_type,
                                            std::vector<std::wstring>* descriptions) {
  return Run("GetSpecialDescriptions", [&] {
    CppSQLite3Buffer sql;
    // SpeDes<>'' drops NULLs as well as empty strings, as a comparison with NULL is not true. An
    // empty description would otherwise be found in any text and make MatchSpecialDescription true
    // for it.
    CppSQLite3Statement statement = db_.compileStatement(sql.format(
        "Select lower(SpeDes) as lSpeDes From sPDAInfo Where vid = %d and OS=? and SpeDes<>''",
        vendor_id));
    statement.bind(1, std::wstring_view(CUtilityFuncs::GetOSTypeName(os_type)));
    for (CppSQLite3Query query = statement.execQuery(); !query.eof(); query.nextRow()) {
      descriptions->push_back(query.getStringField(L"lSpeDes"));
    }
    return true;
  });
}

// A failed query also gives false, so false does not prove that a keyword matched. With no
// keywords stored, every text passes.
bool CLocalDatabase::IsIntelligentName(const std::wstring& text) {
  std::vector<std::wstring> keys;
  return GetNonIntelligentKeys(&keys) && !Contains(text, keys);
}

bool CLocalDatabase::MatchSpecialDescription(int vendor_id, int os_type, const std::wstring& text) {
  std::vector<std::wstring> descriptions;
  return GetSpecialDescriptions(vendor_id, os_type, &descriptions) && Contains(text, descriptions);
}

// One matching row is enough. False means no row or a failed query.
bool CLocalDatabase::IsSpecialDriver(int vendor_id, int product_id) {
  return Run("IsSpecialDriver", [&] {
    CppSQLite3Buffer sql;
    return !db_.execQuery(sql.format("Select * From SpecialDriver Where vid = %d and pid = %d;",
                                     vendor_id, product_id))
                .eof();
  });
}

bool CLocalDatabase::UpdatePhoneFramePath(const std::wstring& serial_number,
                                          const std::wstring& frame_path, plat::WORD vendor_id,
                                          const std::wstring& std_model) {
  return Run("UpdatePhoneFramePath", [&] {
    CppSQLite3Buffer sql;
    // The model is overwritten even when std_model is empty. The cast makes the argument match %u,
    // since a WORD passed as a variable argument is promoted to int.
    CppSQLite3Statement update = db_.compileStatement(
        sql.format("update PhoneHistoryData set FramePath=?, StdModel=? Where vid = %u and SN =?;",
                   static_cast<unsigned>(vendor_id)));
    update.bind(1, std::wstring_view(frame_path));
    update.bind(2, std::wstring_view(std_model));
    update.bind(3, std::wstring_view(serial_number));
    update.execDML();
    return true;
  });
}
