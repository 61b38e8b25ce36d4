// CAdbManager: the phone's media lists, deletes and thumbnails through the agent.
#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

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
#include "services/adb/delete_answer.h"
#include "services/adb/media_list_merge.h"

namespace {

// Rows asked for in one page of a media list.
constexpr int kMediaPageRows = 500;
// The heads of the list's field and of the fields after it.
constexpr std::size_t kFieldsAfterList = 3 * 8;

// The media list of one type, paged until the rows reach the total the agent reports or a
// bound. False when a page fails or is not a list.
bool ReadMediaList(CAdbSocket* agent, plat::SOCKET socket, int type, std::string* list) {
  // The merge object decides where the next page begins and when the list is finished, so the loop
  // keeps no row count of its own. The caller's list is written only after the last page, so a
  // failure part way leaves it untouched.
  MediaListMerge merge;
  for (;;) {
    std::string text;
    // An empty answer fails the whole list just as an error code does, and the pages already
    // merged are dropped with it.
    if (agent->GetMediaById(socket, &text, type, merge.NextBegin(), kMediaPageRows) < 0 || text.empty()) return false;
    const MediaListMerge::Step step = merge.AddPage(text);
    if (step == MediaListMerge::Step::kFailed) return false;
    if (step == MediaListMerge::Step::kDone) break;
  }
  // A list that stops at the bound still counts as success; only the log tells that rows are left
  // out.
  if (merge.CutShort()) TraceLog("CAdbManager media list of type %d cut short of the phone's total", type);
  *list = merge.Result();
  return true;
}

// The separator goes in only once the joined text holds something, so "a" and "b" give "a;b", no
// items give an empty text, and an empty first item leaves no leading separator.
std::string Join(const std::vector<std::string>& items, char separator) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += separator;
    joined += item;
  }
  return joined;
}

}  // namespace

// The outcome goes out twice, as the result field and as the return value (0 or -1). A failed
// request still gets a full reply: the type bytes and the echo go back exactly as they came, and
// only the list is left out.
int CAdbManager::GetMediaDataById(AdbRequest* request, CTaggedMsgBuilder* reply) {
  std::string echo;
  std::string type_bytes;
  int type = -1;
  if (request->data != nullptr) {
    CTaggedMsgParser parser(request->data.get(), static_cast<std::uint32_t>(request->length));
    parser.Parse();
    echo = GetFieldBytes(parser, kTagEcho);
    type_bytes = GetFieldBytes(parser, kTagNumber);
    // The read takes four bytes, so the size is checked first: 00 00 00 05 gives type 5. With
    // another size the type stays -1 and the check below keeps the agent from being asked.
    if (type_bytes.size() == 4) type = static_cast<int>(ReadUInt32BE(reinterpret_cast<const unsigned char*>(type_bytes.data())));
  }
  std::string list;
  int result = -1;
  if (type_bytes.size() == 4 && ReadMediaList(request->agent_client, request->agent_socket, type, &list)) {
    result = 0;
  } else {
    TraceLog("CMediaManager GetMediaDataByPrx loop break GetMediaById failed!");
  }
  reply->Begin(kCmdMediaList);
  // The result must be in the reply before room is reserved, because the sum starts from the
  // reply's current size. A list of 1000 bytes, 4 type bytes and an echo of 8 add 1000 + 4 + 8 +
  // 24 = 1036 to it, and the sum is capped at what 32 bits hold.
  AddPaddedResult(reply, result == 0 ? kResultOk : kResultFailed);
  // Room for the fields after the list, so the megabytes of the list are copied only once.
  reply->Reserve(static_cast<std::uint32_t>(
      std::min<std::size_t>(reply->Size() + list.size() + type_bytes.size() + echo.size() + kFieldsAfterList,
                            std::numeric_limits<std::uint32_t>::max())));
  if (result == 0) reply->AddText(kTagReplyText, list);
  reply->AddText(kTagNumber, type_bytes);
  reply->AddText(kTagEcho, echo);
  TraceLog("CAdbManager::GetMediaDataById type:%d, result:%d", type, result);
  return result;
}

// The request's bytes are the command itself and go to the agent unchanged; the paths read from
// them serve to judge the answer. The return value is 0 in every case, so success or failure has
// to be read from the reply.
int CAdbManager::DelFile(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::DelFile begin");
  PostAdbStatistics(kStatDelete);
  const std::string command = request->data == nullptr
                                  ? std::string()
                                  : std::string(reinterpret_cast<const char*>(request->data.get()),
                                                static_cast<size_t>(request->length));
  const std::vector<std::string> requested = RequestedPaths(command);
  reply->Begin(kCmdDeleteFiles);
  std::string answer;
  std::vector<std::string> deleted;
  // With an empty command or a failed call, the deleted list stays empty, and the reply still
  // carries an empty path list, a count of 0 and the failed result.
  if (!command.empty() &&
      request->agent_client->DelPhoneFileByPath(command, &answer, request->agent_socket) >= 0) {
    reply->AddText(kTagReplyText, answer);
    deleted = DeletedPaths(answer, requested);
  }
  reply->AddText(kTagPathList, Join(deleted, ';'));
  AddUInt32Field(reply, kTagCount, static_cast<std::uint32_t>(deleted.size()));
  // Without the test for an empty request, 0 deleted of 0 requested would pass as success. When 2
  // of 3 paths are deleted the result is failed, yet the path list still names those 2.
  const bool all_deleted = !requested.empty() && deleted.size() == requested.size();
  reply->AddText(kTagResult, all_deleted ? kResultOk : kResultFailed);
  // The command answered: a late answer is never taken for a later file's.
  reply->AddText(kTagEcho, command);
  PostAdbStatistics(all_deleted ? kStatDeleteOk : kStatDeleteFailed);
  TraceLog("CAdbManager::DelFile end");
  return 0;
}

// The fields are written as they become known: the number and the echo go in before the agent is
// asked, so a failed reply carries them too, and the result comes last.
int CAdbManager::GetMediaThumbByType(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::GetMediaThumbByType begin");
  reply->Begin(kCmdMediaThumbs);
  std::string text;
  bool has_text = false;
  if (request->data != nullptr) {
    CTaggedMsgParser parser(request->data.get(), static_cast<std::uint32_t>(request->length));
    parser.Parse();
    reply->AddText(kTagNumber, GetFieldBytes(parser, kTagNumber));
    // The connection generation the GUI sent, so it can drop answers of an earlier connection.
    reply->AddText(kTagEcho, GetFieldBytes(parser, kTagEcho));
    text = GetFieldBytes(parser, kTagJson, &has_text);
  }
  int result = -1;
  if (has_text && !text.empty()) {
    std::unique_ptr<char[]> answer;
    plat::DWORD length = 0;
    const plat::HRESULT hr = request->agent_client->GetThumbBitmap(text, request->agent_socket, &answer, &length);
    TraceLog("CAdbManager::GetMediaThumbByType  rst :%ld", static_cast<long>(hr));
    if (hr >= 0) {
      // Success means that the agent answered. It is set before the thumbnails are looked at, so
      // an answer that yields no written file still reports success, just without a list field.
      result = 0;
      std::map<int, std::wstring> thumbs;
      CJsonUtility::GetProxyThumbRst(reinterpret_cast<const plat::BYTE*>(answer.get()), length,
                                     ThumbFolderOfDevice(GetDeviceSerial()), &thumbs);
      CTaggedMsgBuilder list(true);
      for (const auto& [id, path] : thumbs) {
        // Only thumbnails that were written are listed.
        if (path.empty() || plat::GetFileAttributes(path) == plat::INVALID_FILE_ATTRIBUTES) continue;
        const std::string ansi = plat::WideToUtf8(path);
        TraceLog("CAdbManager::GetMediaThumbByType  path :%s", ansi.c_str());
        // The list is a message nested in one field of the reply: the thumbnail's id serves as the
        // tag and its path, in UTF-8, as the value.
        list.AddField(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(ansi.size()), ansi.data());
      }
      if (list.Size() > 0) reply->AddField(kTagThumbList, list.Size(), list.Data());
    }
  }
  AddPaddedResult(reply, result == 0 ? kResultOk : kResultFailed);
  TraceLog("CAdbManager::GetMediaThumbByType end");
  return result;
}
