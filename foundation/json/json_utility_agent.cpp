// CJsonUtility: the phone agent's replies.
#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_utility.h"
#include "foundation/base/string_utils.h"
#include "foundation/utility/thumb_path.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_util.h"
#include "platform/thread/thread.h"

using json_reader::Has;
using json_reader::Number;
using json_reader::Text;
using json_reader::WideText;
using Poco::JSON::Object;

namespace {

// The store app and the agent itself are never listed as the phone's apps.
bool IsOwnApp(const std::string& package_name) {
  std::string lower = package_name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "com.wendal.appcenter" || lower == "com.daskapp.assistant";
}

// A package name from the phone names a file in the icon folder only when it stays there.
bool IsSafeFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return std::none_of(name.begin(), name.end(), [](wchar_t c) {
    return c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F;
  });
}

std::wstring JoinSignatures(const Poco::JSON::Array::Ptr& sigs) {
  std::wstring joined;
  for (unsigned i = 0; i < sigs->size(); ++i) {
    if (i > 0) joined += L',';
    joined += UTF8ToWString(sigs->getElement<std::string>(i));
  }
  return joined;
}

AppInfo ReadInstalledApp(const Object::Ptr& entry, bool* skip) {
  AppInfo app;
  if (Has(entry, "package_name")) {
    const std::string package_name = Text(entry, "package_name");
    if (IsOwnApp(package_name)) {
      *skip = true;
      return app;
    }
    app.PackageName = UTF8ToWString(package_name);
    app.Key = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(app.PackageName));
  }
  if (Has(entry, "flags")) {
    app.Flags = Number<Poco::Int64>(entry, "flags");
    app.IsSystem = static_cast<plat::BYTE>(app.Flags & 1);
  }
  if (Has(entry, "version_code")) app.VersionCode = Number<Poco::Int32>(entry, "version_code");
  if (Has(entry, "size")) app.Size = Number<Poco::Int64>(entry, "size");
  if (Has(entry, "last_update_time")) {
    app.LastUpdateTime = Number<Poco::Int64>(entry, "last_update_time");
  }
  if (Has(entry, "software_name")) app.Name = WideText(entry, "software_name");
  if (Has(entry, "version_name")) app.VersionName = WideText(entry, "version_name");
  if (Has(entry, "src_dir")) app.Location = WideText(entry, "src_dir");
  if (Has(entry, "icon")) {
    const std::string icon = Text(entry, "icon");
    if (IsSafeFileName(app.PackageName)) {
      app.Icon = CUtilityFuncs::GetAppDataPath(L"pic/") + app.PackageName + L".png";
      CJsonUtility::WriteBase64File(icon, app.Icon);
    }
    app.IconData = UTF8ToWString(icon);
  }
  if (Has(entry, "sigs")) app.Signatures = JoinSignatures(json_reader::Array(entry, "sigs"));
  return app;
}

// The keys every media type carries.
void ReadCommonMediaKeys(const Object::Ptr& entry, MediaItemInfo* item) {
  if (Has(entry, "origId")) item->OrigId = Number<Poco::Int64>(entry, "origId");
  if (Has(entry, "size")) item->Size = Number<Poco::Int64>(entry, "size");
  if (Has(entry, "dataPath")) item->DataPath = WideText(entry, "dataPath");
  if (Has(entry, "dateTaken")) item->DateTaken = Number<Poco::Int64>(entry, "dateTaken");
  if (Has(entry, "duration")) item->Duration = Number<Poco::Int64>(entry, "duration");
  if (Has(entry, "mimeType")) item->MimeType = WideText(entry, "mimeType");
  if (Has(entry, "title")) item->Title = WideText(entry, "title");
  if (Has(entry, "displayName")) item->DisplayName = WideText(entry, "displayName");
}

MediaItemInfo ReadMusic(const Object::Ptr& entry) {
  MediaItemInfo item;
  ReadCommonMediaKeys(entry, &item);
  if (Has(entry, "artist")) item.Artist = WideText(entry, "artist");
  if (Has(entry, "album")) item.Album = WideText(entry, "album");
  return item;
}

MediaItemInfo ReadPictureOrVideo(const Object::Ptr& entry, const std::wstring& thumb_folder) {
  MediaItemInfo item;
  ReadCommonMediaKeys(entry, &item);
  if (Has(entry, "orentation")) item.Orientation = Number<Poco::Int32>(entry, "orentation");
  if (Has(entry, "width")) item.Width = Number<Poco::Int32>(entry, "width");
  if (Has(entry, "height")) item.Height = Number<Poco::Int32>(entry, "height");
  if (Has(entry, "modi")) item.Modified = Number<Poco::Int64>(entry, "modi");
  if (item.Modified == 0) item.Modified = item.DateTaken;
  item.ThumbPath = ThumbFilePath(thumb_folder, item.OrigId);
  item.HasThumbnail = plat::PathFileExists(item.ThumbPath) != plat::FALSE;
  item.PreviewSize = item.Size;
  item.PendingRotation = item.Orientation;
  return item;
}

}  // namespace

void CJsonUtility::ParseInstalledAppList(const std::string& text, int* result, int* total,
                                         MobilePhoneInfo* owner) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || !Has(root, "result")) return;
    const int announced = Number<Poco::Int32>(root, "total");
    if (total != nullptr) *total = announced;
    if (result != nullptr) *result = Number<Poco::Int32>(root, "result");
    if (owner == nullptr) return;
    owner->Total = announced;
    const Poco::JSON::Array::Ptr data = json_reader::Array(root, "data");
    for (unsigned i = 0; i < data->size(); ++i) {
      const Object::Ptr entry = data->getObject(i);
      if (entry.isNull()) continue;
      bool skip = false;
      AppInfo app = ReadInstalledApp(entry, &skip);
      if (!skip) owner->Apps.push_back(std::move(app));
    }
  } catch (...) {
  }
}

int CJsonUtility::ParsePDAProxyMediaLst(int* end_id, MediaLists* owner, int type,
                                        const std::string& text, int* begin_id, int* result) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull()) return -1;
    if (Has(root, "result")) {
      const int rc = Number<Poco::Int32>(root, "result");
      if (result != nullptr) *result = rc;
      if (rc < 0) return rc;
    }
    if (!Has(root, "total") || Number<Poco::Int32>(root, "total") == 0) return 0;
    const int begin = Number<Poco::Int32>(root, "beginId");
    if (begin_id != nullptr) *begin_id = begin;
    const int end = Number<Poco::Int32>(root, "endId");
    if (end_id != nullptr) *end_id = end;
    if (owner == nullptr || type < 0 || type >= kMediaTypeCount) return 0;

    const Poco::JSON::Array::Ptr data = json_reader::Array(root, "data");
    std::list<MediaItemInfo>& items = owner->Items[type];
    const bool music = type == kMediaMusic;
    std::wstring thumb_folder;
    if (!music) {
      items.clear();
      thumb_folder = owner->ThumbFolder.empty() ? CUtilityFuncs::GetAppDataPath(L"thumb/")
                                                : owner->ThumbFolder;
    }
    for (unsigned i = 0; i < data->size(); ++i) {
      const Object::Ptr entry = data->getObject(i);
      if (entry.isNull()) continue;
      items.push_back(music ? ReadMusic(entry) : ReadPictureOrVideo(entry, thumb_folder));
    }
    owner->ReplyCount[type] = static_cast<int>(data->size());
    items.sort(CSortByDate{});
    return static_cast<int>(items.size());
  } catch (...) {
    return -999;
  }
}

void CJsonUtility::ParsePackageNameList(const std::string& text, int* result, int* total,
                                        std::vector<std::wstring>* names) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull()) return;
    const int rc = Number<Poco::Int32>(root, "result");
    if (result != nullptr) *result = rc;
    if (Has(root, "total") && total != nullptr) *total = Number<Poco::Int32>(root, "total");
    const Poco::JSON::Array::Ptr data = json_reader::Array(root, "data");
    for (unsigned i = 0; i < data->size(); ++i) {
      const Object::Ptr entry = data->getObject(i);
      if (!entry.isNull() && names != nullptr) names->push_back(WideText(entry, "package_name"));
    }
  } catch (...) {
  }
}

int CJsonUtility::ParseVersionResult(const std::wstring& text, int* version_code,
                                     std::wstring* version_name) {
  int accepted = 0;
  try {
    const Object::Ptr root = json_reader::ParseObject(plat::WideToUtf8(text));
    if (root.isNull() || !Has(root, "result") || Number<Poco::Int32>(root, "result") != 0) {
      return 0;
    }
    accepted = 1;
    const int code = Number<Poco::Int32>(root, "version_code");
    if (version_code != nullptr) *version_code = code;
    const std::wstring name = WideText(root, "version_name");
    if (version_name != nullptr) *version_name = name;
  } catch (...) {
  }
  return accepted;
}

int CJsonUtility::ParseStorageInfo(const std::string& text, StorageInfo* storage) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || storage == nullptr || !Has(root, "result") ||
        Number<Poco::Int32>(root, "result") != 0) {
      return 0;
    }
    const struct {
      const char* key;
      plat::INT64* figure;
    } figures[] = {{"memo_available", &storage->MemoAvailable},
                   {"memo_total", &storage->MemoTotal},
                   {"sdcard_available", &storage->SdcardAvailable},
                   {"sdcard_total", &storage->SdcardTotal}};
    for (const auto& figure : figures) {
      const std::string value = Text(root, figure.key);
      if (!value.empty()) json_reader::ScanInt64(value, figure.figure);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int CJsonUtility::ParseResultCode(const std::string& text, plat::BYTE* flag) {
  try {
    const Object::Ptr root = json_reader::ParseObject(text);
    if (!root.isNull() && flag != nullptr && Has(root, "rst_code")) {
      *flag = Number<Poco::UInt8>(root, "rst_code");
    }
  } catch (...) {
  }
  return 0;
}

int CJsonUtility::WriteBase64File(const std::string& base64, const std::wstring& path) {
  std::string bytes;
  if (!Base64Decode(base64, bytes)) return 0;
  const plat::HANDLE file = plat::CreateFile(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS);
  if (file == plat::INVALID_HANDLE_VALUE) return 0;
  const plat::BOOL written =
      plat::WriteFile(file, bytes.data(), static_cast<plat::DWORD>(bytes.size()), nullptr);
  plat::CloseHandle(file);
  return written ? 1 : 0;
}
