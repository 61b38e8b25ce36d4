// CAdbManager: the picture of the phone's screen for the GUI's home page, and the picture of
// the phone's model it is shown in.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "services/adb/adb_manager.h"
#include "services/adb/adb_reply_fields.h"
#include "services/usb/device_manager.h"
#include "services/adb/screen_capture.h"

namespace {

// A request with this word gets the capture's fields only; the model's picture is neither fetched
// nor added.
constexpr char kSaveWord[] = "save";
constexpr char kPicturePath[] = "/getPictureOfMobile.htm?model=";
// Ten seconds, given to each of the two downloads separately, so a slow service can hold up a
// reply for about twenty.
constexpr std::int64_t kPictureDeadlineUs = 10LL * 1000 * 1000;

// The model's picture from the store, saved in the data folder's "pic/" under a name of our
// own; false when the service or the picture fails.
bool FetchModelPicture(const std::wstring& model, MobilePictureInfo* picture, std::wstring* path) {
  // In a URL's query "&" starts another parameter and "#" ends the query, so the model name is
  // encoded before it joins the path.
  std::wstring encoded;
  UriEncode("&=?#+", encoded, plat::WideToUtf8(model));
  const std::string url = EndpointUrl(kEndpointStoreWeb, kPicturePath + plat::WideToUtf8(encoded));
  if (url.empty()) return false;
  std::string answer;
  // The first answer only describes the picture: its address, and the width, height and top margin
  // that GetScreenshot later reports. The image itself takes a second download.
  if (!HttpGet(url, answer, kPictureDeadlineUs) ||
      CJsonUtility::ParseMobilePictureInfo(answer, picture) == 0) {
    return false;
  }
  std::string bytes;
  if (!HttpGet(plat::WideToUtf8(picture->PictureUrl), bytes, kPictureDeadlineUs)) return false;
  plat::Image image;
  // Decoding first keeps an answer that is no image, such as an error page, from being saved; what
  // does decode is written as PNG.
  if (!image.LoadFromMemory(bytes.data(), bytes.size())) return false;
  char name[64];
  // Hashing the model gives the same name for the same model on each run, and no character of the
  // model itself reaches the file system. The name takes 6 + 16 + 4 = 26 characters, well inside
  // the buffer.
  std::snprintf(name, sizeof(name), "frame_%016" PRIx64 ".png", CUtilityFuncs::BKDRHash64(model));
  *path = CUtilityFuncs::GetAppDataPath(L"pic/") + plat::Utf8ToWide(name);
  // The path is already set when the save runs, so it may be used only when this returns true.
  return image.Save(*path, plat::ImageFormat::Png);
}

}  // namespace

// The reply is built in two stages: the capture's fields, then the frame's fields, which a reader
// must treat as optional. A failed capture also returns 0 and shows only in the result field.
int CAdbManager::GetScreenshot(AdbRequest* request, CTaggedMsgBuilder* reply) {
  std::string word;
  if (request->data != nullptr) {
    CTaggedMsgParser parser(request->data.get(), static_cast<std::uint32_t>(request->length));
    parser.Parse();
    word = GetFieldBytes(parser, kTagCaptureWord);
  }
  int width = 0;
  int height = 0;
  std::string path;
  const plat::HRESULT result =
      SaveScreenshot(GetDeviceSerial(), &width, &height, &path, options_.framebuffer_receive_ms);
  reply->Begin(kCmdScreenshot);
  if (result != plat::S_OK) {
    TraceLog("CAdbManager::GetScreenshot capture failed");
    reply->AddText(kTagResult, kResultFailed);
    return 0;
  }
  reply->AddText(kTagResult, kResultOk);
  reply->AddText(kTagCapturePath, path);
  AddUInt32Field(reply, kTagCaptureWidth, static_cast<std::uint32_t>(width));
  AddUInt32Field(reply, kTagCaptureHeight, static_cast<std::uint32_t>(height));
  reply->AddText(kTagCaptureWord, word);
  if (word == kSaveWord) return 0;

  std::wstring model;
  {
    // The lock covers just the copy of the model, so other users of the properties do not wait
    // through the downloads below.
    CDHAutoLock guard(&props_lock_);
    model = props_.Model;
  }
  MobilePictureInfo picture;
  std::wstring picture_path;
  // The capture has already succeeded here, so a missing picture only leaves out the frame's
  // fields and the result stays OK.
  if (!FetchModelPicture(model, &picture, &picture_path)) {
    TraceLog("CAdbManager::GetScreenshot no picture of the model");
    return 0;
  }
  if (CDeviceManager* devices = CDeviceManager::GetInstance()) {
    // Storing the path is a side step: without a device record or a database it is skipped, and
    // the reply still gets the frame.
    if (const auto record = devices->IsBusy()) {
      if (CLocalDatabase* database = CLocalDatabase::GetInstance()) {
        database->UpdatePhoneFramePath(record->Info.SerialNum, picture_path, record->Info.VendorID, model);
      }
    }
  }
  AddWideField(reply, kTagFramePath, picture_path);
  AddWideField(reply, kTagModel, model);
  AddUInt32Field(reply, kTagFrameWidth, static_cast<std::uint32_t>(picture.Width));
  AddUInt32Field(reply, kTagFrameHeight, static_cast<std::uint32_t>(picture.Height));
  AddUInt32Field(reply, kTagFrameTop, static_cast<std::uint32_t>(picture.TopMargin));
  return 0;
}
