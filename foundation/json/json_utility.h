// CJsonUtility: one parser for each JSON payload the system receives, and the driver-search
// request. No state. Every parser catches what the JSON library raises (malformed text, a
// wrong type, a missing key) and answers with its failure value; outputs written before the
// failure stay written. None of them logs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/records/app_info.h"
#include "foundation/records/app_task_info.h"
#include "foundation/records/device_record.h"
#include "foundation/records/media_item_info.h"
#include "foundation/records/phone_info.h"
#include "foundation/records/usb_device_info.h"
#include "platform/image/image.h"
#include "platform/base/win_types.h"

// The program update check's answer.
struct UpdateCheckInfo {
  std::wstring Version;
  int UpdateFlag = 0;
  std::wstring DownloadUrl;
  plat::INT64 Size = 0;
  bool SizeGiven = false;  // the answer named the size (else Size is the default)
  std::wstring Md5;        // the package's digest when the answer gives one
};

// Size of the update package when the answer names none.
constexpr plat::INT64 kDefaultUpdateSize = 5597411;

// The picture of a phone model as the phone-picture service describes it.
struct MobilePictureInfo {
  int Width = 0;
  int Height = 0;
  int TopMargin = 0;
  std::wstring PictureUrl;
};

class CJsonUtility {
 public:
  // --- Device JSON and web services ---------------------------------------------------------

  // Device JSON (ANSI code page) into info: every key but "DeviceID" and "GuideState";
  // "SerialNum" and "InterfaceClasses" only when present. 1 when the root is an object and
  // every required key was read, else 0.
  static int ParseUsbDeviceInfo(const std::string& text, USBDeviceInfo* info);

  // Device JSON of the record's USBDeviceInfo, written into out and returned: "DeviceID",
  // "VendorID", "ProductID", "ManufactureName", "ProductName", "SerialNum", "UsbCtrlName",
  // "PDAPlatform", "GuideState", "UsbPort" and, when the first interface class is not 0,
  // "InterfaceClasses". String values are JSON-escaped; the two names also lose the
  // characters StripJsonChars removes.
  static std::wstring BuildDeviceJson(std::wstring* out, const DeviceRecord& record);
  // The text without any of the characters " % & ' < [ ] { }.
  static std::wstring StripJsonChars(const std::wstring& text);

  // Answer of the phone-picture service: "imgWidth", "imgHeight", "imgTopMargin", "imgUrl"
  // and the presence of "mobileShowName". 1 when all five were read, else 0.
  static int ParseMobilePictureInfo(const std::string& text, MobilePictureInfo* picture);

  // The agent's answer to a file push: 1 when "result" is 0 or more. 0 when the answer does
  // not parse, has no "result", or a negative one; -2 and -1 also set reason ("proxy save
  // file error", "json exception") and trace it.
  static int ParseResInfo(const std::string& text, std::wstring* reason);

  // Driver search answer: only when "Result" is 1, "url", "md5", "service" and "size" (each
  // when present) into the driver fields of aux.
  static void ParseDriverSearchResult(const std::string& text, DeviceAuxInfo* aux);

  // Device identification answer: "result" into result when present.
  static void ParseDeviceIdentifyResult(const std::string& text, int* result);

  // Store's answer to the installed-app update check: each object of "appUpdateResult"
  // becomes a fresh AppInfo in owner->Updates under its package name.
  static void ParseAppUpdateList(const std::string& text, MobilePhoneInfo* owner);

  // Update download answer: found := -1, then 0 with the task's download link unless
  // "downloadUrl" is "nofind"; "iconUrl" into the task's icon.
  static void ParseUpdateDownloadInfo(const std::string& text, int* found, AppTaskInfo* task);

  // Program update check answer; the size is kDefaultUpdateSize when "size" is absent.
  static void ParseCheckVersionResult(const std::string& text, UpdateCheckInfo* info);

  // App-detail answer of the store; the key becomes BKDRHash64 of the package name.
  // 1 when every read succeeded, else 0.
  static int ParseAppDetail(const std::string& text, AppInfo* app);

  // Recommended apps: apps is emptied, then one entry per object of "recommendApp" (id, size,
  // name, package name); an object that does not read is left out.
  static void ParseRecommendAppList(const std::string& text, std::vector<AppInfo>* apps);

  // Lists a web page passes: "appPackageName" / "appId" of each object of "data", appended.
  static void ParseJsPackageNameArray(const std::string& text, std::vector<std::wstring>* names);
  static void ParseJsAppIdArray(const std::string& text, std::vector<plat::INT64>* ids);

  // Install request of the task queue ("id", "size", "name", "url", "icon", "packageName",
  // "minSdk", "pubkey", all required). 1 when all eight were read; 0 at the first missing one.
  static int ParseAppTaskInfo(const std::string& text, AppTaskInfo* task);

  // 1 when "ebookvisible" is "true" in any letter case, else 0.
  static int ParseEBookSettings(const std::string& text);

  // The driver-search request body for a device, signed with the MD5 of its query text.
  static void BuildDriverSearchRequest(plat::WORD vendor_id, plat::WORD product_id,
                                       std::string* body);

  // --- Phone agent replies ------------------------------------------------------------------

  // "getapp": when "result" is present, total and result are read, and when owner is given
  // its total is set and every object of "data" appended to owner->Apps (the store app and
  // the agent app left out). Icons are written to the data folder's "pic/".
  static void ParseInstalledAppList(const std::string& text, int* result, int* total,
                                    MobilePhoneInfo* owner);

  // "getmedia" of a media type: types 0, 1 and 3 replace their list, type 2 appends to the
  // music list; the list is then sorted with CSortByDate. Returns the number of entries now
  // in that list; -1 when the root is not an object; 0 when "total" is absent or 0; the
  // agent's negative "result"; -999 when the reply is broken.
  static int ParsePDAProxyMediaLst(int* end_id, MediaLists* owner, int type,
                                   const std::string& text, int* begin_id, int* result);
  // The same reply read as far as sorting needs: index gets every entry's slot (each entry
  // checked as ParsePDAProxyMediaLst checks it), newest first, in place of what it held, music
  // included, and whether the services cut the list short. Returns as ParsePDAProxyMediaLst does.
  static int IndexPDAProxyMediaLst(int* end_id, MediaListIndex* index, int type, const std::string& text,
                                   int* begin_id, int* result);
  // The entry of a slot that IndexPDAProxyMediaLst made of text, read as ParsePDAProxyMediaLst
  // reads it (its thumbnail path left to the caller).
  static MediaItemInfo ReadIndexedMedia(std::string_view text, const MediaListSlot& slot, bool music);

  // A reply listing package names: "result", "total" (when present), and "package_name" of
  // each object of "data", appended to names.
  static void ParsePackageNameList(const std::string& text, int* result, int* total,
                                   std::vector<std::wstring>* names);

  // "getversion": 1 once "result" is 0, then "version_code" and "version_name" are read.
  static int ParseVersionResult(const std::wstring& text, int* version_code,
                                std::wstring* version_name);

  // "getstorageinfo": 1 when "result" is 0 and the four figures were read.
  static int ParseStorageInfo(const std::string& text, StorageInfo* storage);

  // "delfile": "rst_code" into flag when present; always 0.
  static int ParseResultCode(const std::string& text, plat::BYTE* flag);

  // Decodes Base64 text and writes the bytes to path, replacing the file. Non-zero when
  // written; 0 when decoding or writing failed.
  static int WriteBase64File(const std::string& base64, const std::wstring& path);

  // The agent's binary "getthumblst" answer: a 64-bit big-endian count (at most 4), then per
  // entry a 64-bit media id, a 64-bit length L and L bytes of an image. Each image becomes a
  // 150 x 150 JPEG thumbnail in folder (ThumbFilePath; the data folder's "thumb/" when
  // empty) and thumbs maps the id's low 32 bits to its path; an entry without bytes maps to
  // an empty path. 0 for no reply or a count above 4, else 1. A reply shorter than its
  // entries announce ends the walk at that entry.
  static int GetProxyThumbRst(const plat::BYTE* reply, std::size_t length,
                              const std::wstring& folder, std::map<int, std::wstring>* thumbs);
};

// The 64-bit big-endian value of 8 bytes (high word first).
plat::UINT64 ReadBigEndian64(const plat::BYTE* bytes);

// A 150 x 150 thumbnail: images smaller than that in either direction are first scaled up
// until both sides reach 150; then the centre is cut out and laid over opaque white.
plat::Image MakeThumbnail(plat::Image image);
