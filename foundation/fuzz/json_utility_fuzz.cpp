// Feeds arbitrary bytes to every CJsonUtility parser and to the thumbnail-list reader; none
// may crash, read out of bounds or leak. Files the parsers write go to a private data folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/json_utility_fuzz_XXXXXX";
  if (mkdtemp(folder) != nullptr) setenv("QUIL_APPDATA", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  for (int type = -1; type <= kMediaTypeCount; ++type) {
    CJsonUtility::ParsePDAProxyMediaLst(&value, &media, type, text, &other, &third);
  }
  std::wstring version;
  CJsonUtility::ParseVersionResult(plat::Utf8ToWide(text), &value, &version);
  CJsonUtility::ParseStorageInfo(text, &phone.Storage);
  plat::BYTE flag = 0;
  CJsonUtility::ParseResultCode(text, &flag);

  std::map<int, std::wstring> thumbs;
  CJsonUtility::GetProxyThumbRst(data, size, L"", &thumbs);
  return 0;
}
