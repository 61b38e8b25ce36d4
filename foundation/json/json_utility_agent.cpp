// CJsonUtility: the phone agent's replies.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_scanner.h"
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
    if (plat::IsPlainFileName(app.PackageName)) {
      app.Icon = CUtilityFuncs::GetAppDataPath(L"pic/") + app.PackageName + L".png";
      CJsonUtility::WriteBase64File(icon, app.Icon);
    }
    app.IconData = UTF8ToWString(icon);
  }
  if (Has(entry, "sigs")) app.Signatures = JoinSignatures(json_reader::Array(entry, "sigs"));
  return app;
}

// The agent's media lists are read with the forward reader: a phone of 20,000 photos answers
// with megabytes of text, and building a tree of it took twenty times as long as reading it.
using Kind = JsonScanner::Kind;

// A well-formed value of the wrong type or range.
struct MediaValueError {};

// A value converted as the tree reader converts it (see ScanInteger); anything else, or a value
// out of T's range, throws.
template <typename T>
T ScanNumber(JsonScanner& json) {
  const std::optional<std::int64_t> value = ScanInteger(json);
  if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
    throw MediaValueError{};
  }
  return static_cast<T>(*value);
}

// A value as text: a string, a number's text, "true" or "false"; anything else throws. Without
// out the value is only checked and stepped over.
void ScanWideText(JsonScanner& json, std::wstring* out) {
  const Kind kind = json.Peek();
  if (kind != Kind::String && kind != Kind::Number && kind != Kind::True && kind != Kind::False) {
    throw MediaValueError{};
  }
  if (out == nullptr) {
    json.Skip();
    return;
  }
  switch (kind) {
    case Kind::String: {
      std::string buffer;
      *out = UTF8ToWString(json.Text(&buffer));
      return;
    }
    case Kind::Number:
      *out = UTF8ToWString(json.NumberText());
      return;
    default:
      *out = json.Bool() ? L"true" : L"false";
  }
}

// One member of a media entry; members the type does not read are stepped over. Without
// read_text the text members are only checked (the first pass over a list needs its numbers).
void ScanMediaMember(std::string_view key, JsonScanner& json, bool music, bool read_text, MediaItemInfo* item) {
  const auto text = [read_text](std::wstring& field) { return read_text ? &field : nullptr; };
  // A null member counts as absent.
  if (json.Peek() == Kind::Null) {
    json.Skip();
  } else if (key == "origId") {
    item->OrigId = ScanNumber<plat::INT64>(json);
  } else if (key == "size") {
    item->Size = ScanNumber<plat::INT64>(json);
  } else if (key == "dataPath") {
    ScanWideText(json, text(item->DataPath));
  } else if (key == "dateTaken") {
    item->DateTaken = ScanNumber<plat::INT64>(json);
  } else if (key == "duration") {
    item->Duration = ScanNumber<plat::INT64>(json);
  } else if (key == "mimeType") {
    ScanWideText(json, text(item->MimeType));
  } else if (key == "title") {
    ScanWideText(json, text(item->Title));
  } else if (key == "displayName") {
    ScanWideText(json, text(item->DisplayName));
  } else if (music && key == "artist") {
    ScanWideText(json, text(item->Artist));
  } else if (music && key == "album") {
    ScanWideText(json, text(item->Album));
  } else if (!music && key == "orentation") {
    item->Orientation = ScanNumber<Poco::Int32>(json);
  } else if (!music && key == "width") {
    item->Width = ScanNumber<Poco::Int32>(json);
  } else if (!music && key == "height") {
    item->Height = ScanNumber<Poco::Int32>(json);
  } else if (!music && key == "modi") {
    item->Modified = ScanNumber<plat::INT64>(json);
  } else {
    json.Skip();
  }
}

// One object of "data"; the thumbnail path is the caller's.
MediaItemInfo ScanMediaEntry(JsonScanner& json, bool music) {
  MediaItemInfo item;
  json.BeginObject();
  std::string_view key;
  while (json.NextKey(&key)) ScanMediaMember(key, json, music, true, &item);
  if (music) return item;
  if (item.Modified == 0) item.Modified = item.DateTaken;
  item.PreviewSize = item.Size;
  item.PendingRotation = item.Orientation;
  return item;
}

// The objects of the "data" array at the reader into entries (other elements are counted and
// stepped over); the number of elements.
int ScanMediaEntries(JsonScanner& json, bool music, std::list<MediaItemInfo>* entries) {
  int elements = 0;
  json.BeginArray();
  while (json.NextElement()) {
    ++elements;
    if (json.Peek() == Kind::Object) {
      entries->push_back(ScanMediaEntry(json, music));
    } else {
      json.Skip();
    }
  }
  return elements;
}

// As ScanMediaEntries, each object checked as it reads it but only its id, date and place
// kept; the number of elements.
int IndexMediaEntries(JsonScanner& json, bool music, std::vector<MediaListSlot>* slots) {
  int elements = 0;
  json.BeginArray();
  while (json.NextElement()) {
    ++elements;
    if (json.Peek() != Kind::Object) {
      json.Skip();
      continue;
    }
    const std::size_t begin = json.Position();
    MediaItemInfo item;
    json.BeginObject();
    std::string_view key;
    while (json.NextKey(&key)) ScanMediaMember(key, json, music, false, &item);
    slots->push_back(MediaListSlot{item.OrigId, item.DateTaken, begin});
  }
  return elements;
}

// Newest first, as CSortByDate sorts; a list the agent gave oldest first is only turned round.
// Entries of one date keep their order.
template <typename List, typename DateOf>
void SortByDate(List* items, DateOf date_of) {
  const auto newer = [&date_of](const auto& first, const auto& second) { return date_of(first) > date_of(second); };
  const auto older_or_same = [&date_of](const auto& first, const auto& second) {
    return date_of(first) >= date_of(second);
  };
  if (std::is_sorted(items->begin(), items->end(), newer)) return;
  if (std::adjacent_find(items->begin(), items->end(), older_or_same) == items->end()) {
    std::reverse(items->begin(), items->end());
  } else if constexpr (std::is_same_v<List, std::list<MediaItemInfo>>) {
    items->sort(newer);
  } else {
    std::stable_sort(items->begin(), items->end(), newer);
  }
}

// What both readers of "getmedia" share. scan_data reads "data" (an array; a value of the wrong
// type throws MediaValueError), anew each time the member comes; commit takes what the last one
// read once the reply is known to be good, with whether the services cut the list short
// ("partial" not 0; a value that is no number counts as absent), and returns the count. Returns
// as ParsePDAProxyMediaLst does.
template <typename ScanData, typename Commit>
int ReadMediaList(int* end_id, bool listed, const std::string& text, int* begin_id, int* result, ScanData scan_data,
                  Commit commit) {
  try {
    JsonScanner json(text);
    if (json.Peek() != Kind::Object) {
      json.Skip();
      json.End();
      return -1;
    }
    // The whole text is read first (a broken reply changes nothing), "data" as it passes; the
    // other members are then taken in their order of use.
    enum Member { kResult, kTotal, kBeginId, kEndId, kPartial, kData };
    constexpr std::string_view kNames[] = {"result", "total", "beginId", "endId", "partial", "data"};
    std::optional<std::size_t> at[kData];
    int elements = 0;
    bool entries_read = false;
    json.BeginObject();
    std::string_view key;
    while (json.NextKey(&key)) {
      const auto member = std::find(std::begin(kNames), std::end(kNames), key) - std::begin(kNames);
      if (member != kData) {
        if (member < kData) at[member] = json.Peek() == Kind::Null ? std::nullopt : std::optional(json.Position());
        json.Skip();
        continue;
      }
      entries_read = false;
      if (!listed || json.Peek() != Kind::Array) {
        json.Skip();
        continue;
      }
      const JsonScanner before = json;
      try {
        elements = scan_data(json);
        entries_read = true;
      } catch (const MediaValueError&) {
        json = before;
        json.Skip();
      }
    }
    json.End();
    const auto number = [&text, &at](Member member) {
      if (!at[member]) throw MediaValueError{};
      JsonScanner value(text);
      value.Seek(*at[member]);
      return ScanNumber<Poco::Int32>(value);
    };
    if (at[kResult]) {
      const int rc = number(kResult);
      if (result != nullptr) *result = rc;
      if (rc < 0) return rc;
    }
    if (!at[kTotal] || number(kTotal) == 0) return 0;
    const int begin = number(kBeginId);
    if (begin_id != nullptr) *begin_id = begin;
    const int end = number(kEndId);
    if (end_id != nullptr) *end_id = end;
    if (!listed) return 0;
    // "data" missing, not an array, or with a value of the wrong type.
    if (!entries_read) return -999;
    bool partial = false;
    try {
      partial = at[kPartial] && number(kPartial) != 0;
    } catch (...) {
    }
    return commit(elements, partial);
  } catch (...) {
    return -999;
  }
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
  const bool listed = owner != nullptr && type >= 0 && type < kMediaTypeCount;
  const bool music = type == kMediaMusic;
  std::list<MediaItemInfo> entries;
  const auto scan_data = [music, &entries](JsonScanner& json) {
    entries.clear();
    return ScanMediaEntries(json, music, &entries);
  };
  const auto commit = [owner, type, music, &entries](int elements, bool /*partial*/) {
    std::list<MediaItemInfo>& items = owner->Items[type];
    if (!music) {
      items.clear();
      const std::wstring thumb_folder = owner->ThumbFolder.empty() ? CUtilityFuncs::GetAppDataPath(L"thumb/")
                                                                   : owner->ThumbFolder;
      // Whether the file is there is found out when the entry is drawn or asked for.
      for (MediaItemInfo& entry : entries) entry.ThumbPath = ThumbFilePath(thumb_folder, entry.OrigId);
    }
    items.splice(items.end(), entries);
    owner->ReplyCount[type] = elements;
    SortByDate(&items, [](const MediaItemInfo& item) { return item.DateTaken; });
    return static_cast<int>(items.size());
  };
  return ReadMediaList(end_id, listed, text, begin_id, result, scan_data, commit);
}

int CJsonUtility::IndexPDAProxyMediaLst(int* end_id, MediaListIndex* index, int type, const std::string& text,
                                        int* begin_id, int* result) {
  const bool listed = index != nullptr && type >= 0 && type < kMediaTypeCount;
  std::vector<MediaListSlot> slots;
  const auto scan_data = [type, &slots](JsonScanner& json) {
    slots.clear();
    return IndexMediaEntries(json, type == kMediaMusic, &slots);
  };
  const auto commit = [index, &slots](int elements, bool partial) {
    SortByDate(&slots, [](const MediaListSlot& slot) { return slot.date; });
    index->slots = std::move(slots);
    index->elements = elements;
    index->partial = partial;
    return static_cast<int>(index->slots.size());
  };
  return ReadMediaList(end_id, listed, text, begin_id, result, scan_data, commit);
}

MediaItemInfo CJsonUtility::ReadIndexedMedia(std::string_view text, const MediaListSlot& slot, bool music) {
  try {
    JsonScanner json(text);
    json.Seek(slot.begin);
    return ScanMediaEntry(json, music);
  } catch (...) {
    // Only a slot of another text gets here: the index pass read every entry.
    MediaItemInfo item;
    item.OrigId = slot.id;
    item.DateTaken = slot.date;
    return item;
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
