// CAdbManager: the phone's media lists, deletes and thumbnails through the agent.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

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

namespace {

// Rows asked for in one page of a media list, and the most pages one list may take.
constexpr int kMediaPageRows = 500;
constexpr int kMediaPagesMax = 400;

Poco::JSON::Object::Ptr ParseAgentObject(const std::string& text) {
  try {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
  } catch (const std::exception&) {
    return nullptr;
  }
}

long LongOf(const Poco::JSON::Object::Ptr& object, const std::string& key, long fallback) {
  try {
    return object->has(key) ? object->getValue<long>(key) : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string Stringify(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

// The media list of one type, paged until the rows reach the total the agent reports. A list
// of one page is the agent's own text; longer lists are answered as one list of every row.
// False when a page fails or is not a list.
bool ReadMediaList(CAdbSocket* agent, plat::SOCKET socket, int type, std::string* list) {
  Poco::JSON::Array::Ptr rows = new Poco::JSON::Array;
  long begin_id = -1;
  long first_id = -1;
  long last_id = -1;
  for (int page = 0; page < kMediaPagesMax; ++page) {
    std::string text;
    if (agent->GetMediaById(socket, &text, type, begin_id, kMediaPageRows) < 0 || text.empty()) return false;
    const Poco::JSON::Object::Ptr reply = ParseAgentObject(text);
    if (reply.isNull() || LongOf(reply, "result", 0) < 0) return false;
    const Poco::JSON::Array::Ptr data = reply->getArray("data");
    const long total = LongOf(reply, "total", 0);
    const long page_end = LongOf(reply, "endId", -1);
    if (page == 0 && (data.isNull() || static_cast<long>(data->size()) >= total)) {
      *list = text;
      return true;
    }
    // A page that starts before the row asked for repeats rows: the list is done.
    if (data.isNull() || data->size() == 0 || (page > 0 && LongOf(reply, "beginId", -1) < begin_id)) break;
    if (page == 0) first_id = LongOf(reply, "beginId", -1);
    for (unsigned i = 0; i < data->size(); ++i) rows->add(data->get(i));
    last_id = page_end;
    if (static_cast<long>(rows->size()) >= total || page_end < begin_id) break;
    begin_id = page_end + 1;
  }
  Poco::JSON::Object merged;
  merged.set("result", 0);
  merged.set("total", static_cast<int>(rows->size()));
  merged.set("beginId", first_id);
  merged.set("endId", last_id);
  merged.set("data", rows);
  *list = Stringify(merged);
  return true;
}

// The phone paths a delete command names ("path" array); empty when it does not parse.
std::vector<std::string> RequestedPaths(const std::string& command) {
  std::vector<std::string> paths;
  const Poco::JSON::Object::Ptr request = ParseAgentObject(command);
  if (request.isNull()) return paths;
  try {
    const Poco::JSON::Array::Ptr array = request->getArray("path");
    for (unsigned i = 0; !array.isNull() && i < array->size(); ++i) {
      paths.push_back(array->getElement<std::string>(i));
    }
  } catch (const std::exception&) {
  }
  return paths;
}

// What the agent's delete answer says was deleted: its "deleted" list, else (an answer with
// only "rst_code") every requested path when rst_code is 1.
std::vector<std::string> DeletedPaths(const std::string& answer, const std::vector<std::string>& requested) {
  std::vector<std::string> deleted;
  const Poco::JSON::Object::Ptr reply = ParseAgentObject(answer);
  if (reply.isNull() || LongOf(reply, "result", 0) < 0) return deleted;
  try {
    if (const Poco::JSON::Array::Ptr array = reply->getArray("deleted"); !array.isNull()) {
      for (unsigned i = 0; i < array->size(); ++i) {
        const std::string path = array->getElement<std::string>(i);
        // Only files this request named count.
        if (std::find(requested.begin(), requested.end(), path) != requested.end()) deleted.push_back(path);
      }
      return deleted;
    }
  } catch (const std::exception&) {
    return {};
  }
  if (LongOf(reply, "rst_code", 0) == 1) deleted = requested;
  return deleted;
}

std::string Join(const std::vector<std::string>& items, char separator) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += separator;
    joined += item;
  }
  return joined;
}

}  // namespace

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
  if (type_bytes.size() == 4 && ReadMediaList(request->agent_client, request->agent_socket, type, &list)) {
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
  const std::vector<std::string> requested = RequestedPaths(command);
  reply->Begin(kCmdDeleteFiles);
  std::string answer;
  std::vector<std::string> deleted;
  if (!command.empty() &&
      request->agent_client->DelPhoneFileByPath(command, &answer, request->agent_socket) >= 0) {
    AddTextField(reply, kTagReplyText, answer);
    deleted = DeletedPaths(answer, requested);
  }
  AddTextField(reply, kTagPathList, Join(deleted, ';'));
  AddUInt32Field(reply, kTagCount, static_cast<std::uint32_t>(deleted.size()));
  const bool all_deleted = !requested.empty() && deleted.size() == requested.size();
  AddTextField(reply, kTagResult, all_deleted ? kResultOk : kResultFailed);
  PostAdbStatistics(all_deleted ? kStatDeleteOk : kStatDeleteFailed);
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
    // The connection generation the GUI sent, so it can drop answers of an earlier connection.
    AddTextField(reply, kTagEcho, GetFieldBytes(parser, kTagEcho));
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
