// Feeds arbitrary bytes to every CJsonUtility parser and to the thumbnail-list reader; none
// may crash, read out of bounds or leak, and a media list's index must read every entry as the
// whole list's parse does. Files the parsers write go to a private data folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"

namespace {

// The tuple holds references into item, so it must be compared while both items still live. A
// member missing from this list is not compared at all.
auto Fields(const MediaItemInfo& item) {
  return std::tie(item.OrigId, item.Size, item.DataPath, item.DateTaken, item.Duration, item.MimeType, item.Title,
                  item.DisplayName, item.Artist, item.Album, item.Orientation, item.Width, item.Height, item.Modified);
}

// The index of a reply and the entries read through it against the whole list's parse.
void CheckIndexAgrees(const std::string& text, int type) {
  // Fresh lists for each call, so the entries in Items[type] come from this parse alone.
  MediaLists whole;
  int whole_end = 0, whole_begin = 0, whole_result = 0;
  const int count = CJsonUtility::ParsePDAProxyMediaLst(&whole_end, &whole, type, text, &whole_begin, &whole_result);
  MediaListIndex index;
  int end = 0, begin = 0, result = 0;
  // Compared before the early return below, so the two must also agree on the count and the three
  // out values when there are no entries.
  if (CJsonUtility::IndexPDAProxyMediaLst(&end, &index, type, text, &begin, &result) != count ||
      std::tie(end, begin, result) != std::tie(whole_end, whole_begin, whole_result)) {
    std::abort();
  }
  if (count <= 0) return;
  // Equal sizes keep the iterator, which advances once per slot, from running past the end of the
  // list.
  if (index.slots.size() != whole.Items[type].size()) std::abort();
  auto item = whole.Items[type].begin();
  for (const MediaListSlot& slot : index.slots) {
    const MediaItemInfo read = CJsonUtility::ReadIndexedMedia(text, slot, type == kMediaMusic);
    if (Fields(read) != Fields(*item) || slot.id != item->OrigId || slot.date != item->DateTaken) std::abort();
    ++item;
  }
}

}  // namespace

// libFuzzer calls this once before the first input, so the variable is set before a parser runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A writable array, because mkdtemp replaces the six X's in place.
  static char folder[] = "/tmp/json_utility_fuzz_XXXXXX";
  if (mkdtemp(folder) != nullptr) setenv("QUIL_APPDATA", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built with an explicit length, so zero bytes inside the input stay part of the text.
  const std::string text(reinterpret_cast<const char*>(data), size);

  USBDeviceInfo device;
  CJsonUtility::ParseUsbDeviceInfo(text, &device);
  DeviceAuxInfo aux;
  CJsonUtility::ParseDriverSearchResult(text, &aux);
  int value = 0, other = 0, third = 0;
  CJsonUtility::ParseDeviceIdentifyResult(text, &value);
  MobilePhoneInfo phone;
  CJsonUtility::ParseAppUpdateList(text, &phone);
  AppTaskInfo task;
  CJsonUtility::ParseUpdateDownloadInfo(text, &value, &task);
  CJsonUtility::ParseAppTaskInfo(text, &task);
  UpdateCheckInfo update;
  CJsonUtility::ParseCheckVersionResult(text, &update);
  AppInfo app;
  CJsonUtility::ParseAppDetail(text, &app);
  std::vector<AppInfo> apps;
  CJsonUtility::ParseRecommendAppList(text, &apps);
  std::vector<std::wstring> names;
  CJsonUtility::ParseJsPackageNameArray(text, &names);
  CJsonUtility::ParsePackageNameList(text, &value, &other, &names);
  std::vector<plat::INT64> ids;
  CJsonUtility::ParseJsAppIdArray(text, &ids);
  CJsonUtility::ParseEBookSettings(text);
  CJsonUtility::ParseInstalledAppList(text, &value, &other, &phone);
  MediaLists media;
  // Starts below zero and ends at kMediaTypeCount itself, to try indexes outside the range too: a
  // count of 4 would give -1 to 4. The lists are reused from one type to the next.
  for (int type = -1; type <= kMediaTypeCount; ++type) {
    CJsonUtility::ParsePDAProxyMediaLst(&value, &media, type, text, &other, &third);
  }
  // CheckIndexAgrees uses the type directly as an index into Items, so it gets named types only,
  // not the loop's outer values.
  for (const int type : {kMediaCameraPhotos, kMediaPictures, kMediaMusic, kMediaVideo}) CheckIndexAgrees(text, type);
  std::wstring version;
  CJsonUtility::ParseVersionResult(plat::Utf8ToWide(text), &value, &version);
  CJsonUtility::ParseStorageInfo(text, &phone.Storage);
  plat::BYTE flag = 0;
  CJsonUtility::ParseResultCode(text, &flag);

  std::map<int, std::wstring> thumbs;
  // Takes the raw bytes: unlike the string, they have no terminating zero that could hide a read
  // one past the end.
  CJsonUtility::GetProxyThumbRst(data, size, L"", &thumbs);
  return 0;
}
