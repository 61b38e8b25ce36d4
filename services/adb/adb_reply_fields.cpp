/*
 * Packs values into tagged fields of a reply builder and reads a request's fields back as strings,
 * each helper wrapping a single builder or parser call.
 */
#include "services/adb/adb_reply_fields.h"

#include <cstring>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

void AddWideField(CTaggedMsgBuilder* reply, std::uint32_t tag, const std::wstring& text) {
  reply->AddText(tag, plat::WideToUtf8(text));
}

void AddUInt32Field(CTaggedMsgBuilder* reply, std::uint32_t tag, std::uint32_t value) {
  unsigned char bytes[4];
  WriteUInt32BE(bytes, value);
  reply->AddField(tag, sizeof(bytes), bytes);
}

void AddPaddedResult(CTaggedMsgBuilder* reply, const char* result) {
  char field[kResultFieldLength] = {};
  // Copying at most 9 characters keeps the last byte zero: "-1" becomes two characters and eight
  // zero bytes, and longer text is cut.
  std::strncpy(field, result, sizeof(field) - 1);
  reply->AddField(kTagResult, sizeof(field), field);
}

std::string GetFieldBytes(const CTaggedMsgParser& parser, std::uint32_t tag, bool* present) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  // The pointer, not the length, decides presence; the explicit length below keeps zero bytes
  // inside a value.
  if (present != nullptr) *present = bytes != nullptr;
  return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), length);
}
