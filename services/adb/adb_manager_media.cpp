// CAdbManager: the phone's media lists, deletes and thumbnails through the agent.
#include <map>

#include "foundation/base/byte_order.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/thumb_path.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "services/adb/adb_manager.h"
#include "services/adb/adb_reply_fields.h"

int CAdbManager::GetMediaDataById(AdbRequest* request, CTaggedMsgBuilder* reply) {
  std::string echo;
  std::string type_bytes;
  int type = -1;
  if (request->data != nullptr) {
    CTaggedMsgParser parser(request->data.get(), static_cast<std::uint32_t>(request->length));
    parser.Parse();
    echo = GetFieldBytes(parser, kTagEcho);
    type_bytes = GetFieldBytes(parser, kTagNumber);
    if (type_bytes.size() == 4) type = static_cast<int>(ReadUInt32BE(reinterpret_cast<const unsigned char*>(type_bytes.data())));
  }
  std::string list;
  int result = -1;
  if (type_bytes.size() == 4 &&
      request->agent_client->GetMediaById(request->agent_socket, &list, type) >= 0 && !list.empty()) {
    result = 0;
  } else {
    TraceLog("CMediaManager GetMediaDataByPrx loop break GetMediaById failed!");
  }
  reply->Begin(kCmdMediaList);
  AddPaddedResult(reply, result == 0 ? kResultOk : kResultFailed);
  if (result == 0) AddTextField(reply, kTagReplyText, list);
  AddTextField(reply, kTagNumber, type_bytes);
  AddTextField(reply, kTagEcho, echo);
  TraceLog("CAdbManager::GetMediaDataById type:%d, result:%d", type, result);
  return result;
}

int CAdbManager::DelFile(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::DelFile begin");
  PostAdbStatistics(kStatDelete);
  const std::string command = request->data == nullptr
                                  ? std::string()
                                  : std::string(reinterpret_cast<const char*>(request->data.get()),
                                                static_cast<size_t>(request->length));
  reply->Begin(kCmdDeleteFiles);
  std::string answer;
  if (!command.empty() &&
      request->agent_client->DelPhoneFileByPath(command, &answer, request->agent_socket) >= 0) {
    AddTextField(reply, kTagReplyText, answer);
    AddTextField(reply, kTagResult, kResultOk);
    PostAdbStatistics(kStatDeleteOk);
  } else {
    AddTextField(reply, kTagResult, kResultFailed);
    PostAdbStatistics(kStatDeleteFailed);
  }
  TraceLog("CAdbManager::DelFile end");
  return 0;
}

int CAdbManager::GetMediaThumbByType(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::GetMediaThumbByType begin");
  reply->Begin(kCmdMediaThumbs);
  std::string text;
  bool has_text = false;
  if (request->data != nullptr) {
    CTaggedMsgParser parser(request->data.get(), static_cast<std::uint32_t>(request->length));
    parser.Parse();
    AddTextField(reply, kTagNumber, GetFieldBytes(parser, kTagNumber));
    text = GetFieldBytes(parser, kTagJson, &has_text);
  }
  int result = -1;
  if (has_text && !text.empty()) {
    std::unique_ptr<char[]> answer;
    plat::DWORD length = 0;
    const plat::HRESULT hr = request->agent_client->GetThumbBitmap(text, request->agent_socket, &answer, &length);
    TraceLog("CAdbManager::GetMediaThumbByType  rst :%ld", static_cast<long>(hr));
    if (hr >= 0) {
      result = 0;
      std::map<int, std::wstring> thumbs;
      CJsonUtility::GetProxyThumbRst(reinterpret_cast<const plat::BYTE*>(answer.get()), length,
                                     ThumbFolderOfDevice(GetDeviceSerial()), &thumbs);
      CTaggedMsgBuilder list(true);
      for (const auto& [id, path] : thumbs) {
        // Only thumbnails that were written are listed.
        if (path.empty() || plat::GetFileAttributes(path) == plat::INVALID_FILE_ATTRIBUTES) continue;
        const std::string ansi = WStringToAnsi(path);
        TraceLog("CAdbManager::GetMediaThumbByType  path :%s", ansi.c_str());
        list.AddField(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(ansi.size()), ansi.data());
      }
      if (list.Size() > 0) reply->AddField(kTagThumbList, list.Size(), list.Data());
    }
  }
  AddPaddedResult(reply, result == 0 ? kResultOk : kResultFailed);
  TraceLog("CAdbManager::GetMediaThumbByType end");
  return result;
}
