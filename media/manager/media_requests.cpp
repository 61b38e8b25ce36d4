#include "media/manager/media_requests.h"

#include <cstdio>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

constexpr std::uint16_t kCmdListRequest = 38;
constexpr std::uint16_t kCmdThumbRequest = 16;

std::string Bytes(const CTaggedMsgBuilder& message) {
  return std::string(reinterpret_cast<const char*>(message.Data()), message.Size());
}

void AddType(CTaggedMsgBuilder* message, int type) {
  unsigned char bytes[4];
  WriteUInt32BE(bytes, static_cast<std::uint32_t>(type));
  message->AddField(kTagNumber, sizeof bytes, bytes);
}

void AddText(CTaggedMsgBuilder* message, std::uint32_t tag, const std::string& text) {
  message->AddField(tag, static_cast<std::uint32_t>(text.size()), text.data());
}

int ReadType(const CTaggedMsgParser& parser) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(kTagNumber, &length);
  return bytes && length == 4 ? static_cast<int>(ReadUInt32BE(bytes)) : -1;
}

// The result field: decimal text padded with zero bytes; a missing or unreadable one fails.
int ReadResult(const CTaggedMsgParser& parser) {
  std::uint32_t length = 0;
  if (!parser.GetField(kTagResult, &length) || length == 0) return -1;
  const std::string text = CTaggedMsgParser::GetFieldString(&parser, kTagResult);
  if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) return -1;
  return CTaggedMsgParser::GetFieldInt(&parser, kTagResult);
}

}  // namespace

std::string BuildListRequest(int type, const std::string& stamp) {
  CTaggedMsgBuilder message;
  message.Begin(kCmdListRequest);
  AddType(&message, type);
  AddText(&message, kTagEcho, stamp);
  return Bytes(message);
}

std::string JsonQuoted(const std::wstring& text) {
  std::string quoted = "\"";
  for (const char c : plat::WideToUtf8(text)) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string BuildThumbCommand(int type, const std::vector<MediaItemInfo>& entries) {
  std::string ids;
  std::string orientations;
  std::string paths;
  for (const MediaItemInfo& entry : entries) {
    const char* separator = ids.empty() ? "" : ",";
    ids += separator + std::to_string(entry.OrigId);
    orientations += separator + std::to_string(entry.Orientation);
    paths += separator + JsonQuoted(entry.DataPath);
  }
  const char* word = type == kMediaVideo ? "video" : "pic";
  return std::string("{\"cmd\":\"getthumblst\",\"type\":\"") + word + "\", \"id\":[" + ids + "], \"orentation\":[" +
         orientations + "], \"path\":[" + paths + "]}";
}

std::string BuildThumbRequest(int type, const std::vector<MediaItemInfo>& entries, const std::string& stamp) {
  CTaggedMsgBuilder message;
  message.Begin(kCmdThumbRequest);
  AddType(&message, type);
  AddText(&message, kTagJson, BuildThumbCommand(type, entries));
  AddText(&message, kTagEcho, stamp);
  return Bytes(message);
}

MediaListReply ParseListReply(const unsigned char* buffer, plat::DWORD length) {
  MediaListReply reply;
  CTaggedMsgParser parser(false, length, buffer);
  parser.Parse();
  reply.result = ReadResult(parser);
  reply.type = ReadType(parser);
  reply.json = CTaggedMsgParser::GetFieldString(&parser, kTagReplyText);
  reply.stamp = CTaggedMsgParser::GetFieldString(&parser, kTagEcho);
  return reply;
}

MediaThumbReply ParseThumbReply(const unsigned char* buffer, plat::DWORD length) {
  MediaThumbReply reply;
  CTaggedMsgParser parser(false, length, buffer);
  parser.Parse();
  reply.result = ReadResult(parser);
  reply.type = ReadType(parser);
  reply.stamp = CTaggedMsgParser::GetFieldString(&parser, kTagEcho);
  std::uint32_t list_length = 0;
  const unsigned char* list = parser.GetField(kTagThumbList, &list_length);
  if (!list || list_length == 0) return reply;
  // The nested list carries no length header; each field is one thumbnail.
  std::uint32_t at = 0;
  while (at + 8 <= list_length) {
    const std::uint32_t tag = ReadUInt32BE(list + at);
    const std::uint32_t size = ReadUInt32BE(list + at + 4);
    if (size > list_length - at - 8) break;
    reply.thumbs[static_cast<int>(tag)] =
        AnsiToWString(std::string_view(reinterpret_cast<const char*>(list + at + 8), size));
    at += 8 + size;
  }
  return reply;
}
