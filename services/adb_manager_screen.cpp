// CAdbManager: the picture of the phone's screen for the GUI's home page.
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "services/adb_manager.h"
#include "services/adb_reply_fields.h"
#include "services/screen_capture.h"

namespace {

constexpr std::uint16_t kCmdScreenshot = 24;

}  // namespace

// Returns 0 whether or not the capture worked: the outcome is in the reply's kTagResult field,
// which a failed reply carries alone.
int CAdbManager::GetScreenshot(AdbRequest* request, CTaggedMsgBuilder* reply) {
  std::string word;
  // A request without data is still served; its word then stays empty.
  if (request->data != nullptr) {
    CTaggedMsgParser parser(request->data.get(), static_cast<std::uint32_t>(request->length));
    parser.Parse();
    word = GetFieldBytes(parser, kTagCaptureWord);
  }
  int width = 0;
  int height = 0;
  std::string path;
  // Blocks until the PNG is written or the capture fails. The options set only the wait of each
  // read; the whole capture keeps its default limit of 30000 ms.
  const plat::HRESULT result =
      SaveScreenshot(executor_->GetDeviceSerial(), &width, &height, &path, options_.framebuffer_receive_ms);
  reply->Begin(kCmdScreenshot);
  if (result != plat::S_OK) {
    TraceLog("CAdbManager::GetScreenshot capture failed");
    AddTextField(reply, kTagResult, kResultFailed);
    return 0;
  }
  AddTextField(reply, kTagResult, kResultOk);
  AddTextField(reply, kTagCapturePath, path);
  AddUInt32Field(reply, kTagCaptureWidth, static_cast<std::uint32_t>(width));
  AddUInt32Field(reply, kTagCaptureHeight, static_cast<std::uint32_t>(height));
  // The word read from the request goes back only with a successful capture.
  AddTextField(reply, kTagCaptureWord, word);
  return 0;
}
