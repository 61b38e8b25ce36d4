/*
 * Turns list and thumbnail requests into tagged message bytes, and reads the answers back into
 * plain structs. Both builders start with a command number, add the type and the stamp, and return
 * a copy of the finished bytes; a thumbnail request also carries a JSON command made from its
 * entries. The parsers look fields up by tag and copy what they find, so a reply outlives the
 * receive buffer. An absent field gives -1 or empty text, not an error, so result and type need
 * checking before the rest is used.
 */
#include "media/manager/media_requests.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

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

// A field of an answer, read where it stands in the message (a list answer is megabytes); empty
// when the field is absent.
std::string_view FieldOf(const unsigned char* message, plat::DWORD length, std::uint32_t tag) {
  // The view points into the message itself, so it must not outlive that buffer.
  std::uint32_t size = 0;
  const unsigned char* bytes = CTaggedMsgParser::FindField(message, length, tag, &size);
  return bytes != nullptr ? std::string_view(reinterpret_cast<const char*>(bytes), size) : std::string_view();
}

int ReadType(std::string_view field) {
  // Any size other than four bytes gives -1, which must not be used as an index.
  return field.size() == 4 ? static_cast<int>(ReadUInt32BE(reinterpret_cast<const unsigned char*>(field.data()))) : -1;
}

// The result field: decimal text padded with zero bytes; a missing or unreadable one fails.
int ReadResult(std::string_view field) {
  if (field.empty() || (field[0] != '-' && (field[0] < '0' || field[0] > '9'))) return -1;
  // Reading stops at the first zero byte, so "12" followed by padding gives 12.
  std::istringstream text{std::string(field)};
  int result = 0;
  return text >> result ? result : 0;
}

}  // namespace

std::string BuildListRequest(int type, const std::string& stamp) {
  CTaggedMsgBuilder message;
  message.Begin(kCmdListRequest);
  AddType(&message, type);
  message.AddText(kTagEcho, stamp);
  return Bytes(message);
}

std::string JsonQuoted(const std::wstring& text) {
  std::string quoted = "\"";
  // Works on UTF-8 bytes: those of a non-ASCII character are 0x80 or above and pass through
  // unchanged. The unsigned cast below keeps them from counting as negative and being escaped as
  // control characters.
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
    // Chosen before ids grows, so all three lists get the same comma and stay parallel: ids 7 and
    // 9 give "7,9".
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
  message.AddText(kTagJson, BuildThumbCommand(type, entries));
  message.AddText(kTagEcho, stamp);
  return Bytes(message);
}

MediaListReply ParseListReply(const unsigned char* buffer, plat::DWORD length) {
  MediaListReply reply;
  reply.result = ReadResult(FieldOf(buffer, length, kTagResult));
  reply.type = ReadType(FieldOf(buffer, length, kTagNumber));
  reply.json = FieldOf(buffer, length, kTagReplyText);
  reply.stamp = FieldOf(buffer, length, kTagEcho);
  return reply;
}

MediaThumbReply ParseThumbReply(const unsigned char* buffer, plat::DWORD length) {
  MediaThumbReply reply;
  reply.result = ReadResult(FieldOf(buffer, length, kTagResult));
  reply.type = ReadType(FieldOf(buffer, length, kTagNumber));
  reply.stamp = FieldOf(buffer, length, kTagEcho);
  const std::string_view field = FieldOf(buffer, length, kTagThumbList);
  const auto* list = reinterpret_cast<const unsigned char*>(field.data());
  const auto list_length = static_cast<std::uint32_t>(field.size());
  if (list_length == 0) return reply;
  // The nested list carries no length header; each field is one thumbnail.
  std::uint32_t at = 0;
  while (at + 8 <= list_length) {
    const std::uint32_t tag = ReadUInt32BE(list + at);
    const std::uint32_t size = ReadUInt32BE(list + at + 4);
    // The loop condition keeps this subtraction from wrapping, whereas adding a huge size to the
    // offset could wrap. An entry that is cut short ends the reading, and those before it are
    // kept.
    if (size > list_length - at - 8) break;
    // An id above 0x7FFFFFFF turns negative here, as the store's low 32-bit keys do, so the two
    // still match. A repeated id keeps its last path.
    reply.thumbs[static_cast<int>(tag)] =
        AnsiToWString(std::string_view(reinterpret_cast<const char*>(list + at + 8), size));
    at += 8 + size;
  }
  return reply;
}
