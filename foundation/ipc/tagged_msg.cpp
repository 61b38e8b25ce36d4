/*
 * Builds and reads messages made of tagged, length-prefixed fields. The builder appends to one
 * growing buffer and, when there is a header, refreshes the total after each field, so the message
 * can be sent at any point after the first. The parser copies the received bytes, walks them once
 * and keeps a separate copy of each value in a map, which the typed getters read. The in-place
 * lookup uses the same walk, so both follow the same rules on field bounds, tag 0 and repeated
 * tags.
 */
#include "foundation/ipc/tagged_msg.h"

#include <cstring>
#include <limits>
#include <sstream>

#include "foundation/base/byte_order.h"
#include "foundation/base/string_utils.h"
#include "foundation/ipc/message_codes.h"
#include "platform/base/code_page.h"

namespace {

constexpr std::uint32_t kInitialCapacity = 1024;
constexpr std::uint32_t kHeaderSize = 4;
constexpr std::uint32_t kFieldHeadSize = 8;

template <typename Int>
Int ParseDecimal(const std::string& text) {
  std::istringstream stream(text);
  Int value = 0;
  // Digits followed by other text still count, so "12ab" gives 12. A number too large for Int
  // fails the extraction and gives 0, as does an empty text.
  if (!(stream >> value)) return 0;
  return value;
}

// Walks the fields of a message's body in order, calling visit(tag, bytes, length) for each whole
// one until it returns false. -1 when a tag 0 ends the walk; else 0, with trailing set when bytes
// that do not form a whole field are left.
template <typename Visit>
int WalkFields(const unsigned char* pos, std::uint64_t remaining, bool* trailing, Visit visit) {
  *trailing = false;
  while (remaining >= kFieldHeadSize) {
    const std::uint32_t tag = ReadUInt32BE(pos);
    if (tag == 0) return -1;
    const std::uint32_t length = ReadUInt32BE(pos + 4);
    // The length is compared with what is left after the field head, not added to it, so a huge
    // length cannot wrap. With 20 bytes left, a length of 12 is accepted and 13 ends the walk.
    if (length > remaining - kFieldHeadSize) {
      *trailing = true;
      return 0;
    }
    if (!visit(tag, pos + kFieldHeadSize, length)) return 0;
    pos += kFieldHeadSize + length;
    remaining -= kFieldHeadSize + length;
    // Ending exactly on a field boundary is a clean finish. With 1 to 7 bytes left the loop ends
    // instead and they are reported as trailing.
    if (remaining == 0) return 0;
  }
  *trailing = true;
  return 0;
}

}  // namespace

CTaggedMsgBuilder::CTaggedMsgBuilder(bool no_header)
    : no_header_(no_header),
      buffer_(new unsigned char[kInitialCapacity]()),
      capacity_(kInitialCapacity),
      header_size_(no_header ? 0 : kHeaderSize) {}

void CTaggedMsgBuilder::Begin(std::uint16_t command) {
  std::memset(buffer_.get(), 0, capacity_);
  // A null write position with used_ at 0 makes AddField treat the next field as the first and
  // leave space for the header. The buffer keeps its capacity for reuse. With a header, the
  // message is 4 + 8 + 2 = 14 bytes after this call.
  write_pos_ = nullptr;
  used_ = 0;
  const unsigned char value[2] = {static_cast<unsigned char>(command >> 8),
                                  static_cast<unsigned char>(command)};
  AddField(kTagCommand, sizeof(value), value);
}

void CTaggedMsgBuilder::AddField(std::uint32_t tag, std::uint32_t length, const void* bytes) {
  if (length == 0 || bytes == nullptr) return;
  // The total must stay expressible in the 4-byte header.
  const std::uint64_t start = used_ == 0 ? header_size_ : used_;
  // start is 64 bits wide, so the sum cannot wrap before the comparison. A field that would pass
  // the limit is dropped and the message stays as it was.
  if (start + kFieldHeadSize + length > std::numeric_limits<std::uint32_t>::max()) return;
  const std::uint32_t field_size = length + kFieldHeadSize;

  if (used_ == 0) {
    // Nothing has been stored yet, so a larger buffer replaces the old one without a copy. The old
    // write position would point into freed memory and is therefore reset.
    if (capacity_ < header_size_ + field_size) {
      capacity_ = header_size_ + field_size;
      buffer_.reset(new unsigned char[capacity_]());
      write_pos_ = nullptr;
    }
    if (write_pos_ == nullptr) write_pos_ = buffer_.get() + header_size_;
    used_ = header_size_;
  } else if (capacity_ - used_ < field_size) {
    // The position is kept as an offset because replacing the buffer frees the memory write_pos_
    // points into.
    const std::uint32_t offset = static_cast<std::uint32_t>(write_pos_ - buffer_.get());
    std::unique_ptr<unsigned char[]> grown(new unsigned char[used_ + field_size]);
    std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = used_ + field_size;
    write_pos_ = buffer_.get() + offset;
  }

  WriteUInt32BE(write_pos_, tag);
  WriteUInt32BE(write_pos_ + 4, length);
  std::memcpy(write_pos_ + kFieldHeadSize, bytes, length);
  write_pos_ += field_size;
  used_ += field_size;
  // used_ includes the 4 header bytes, so the total written here equals Size().
  if (!no_header_) WriteUInt32BE(buffer_.get(), used_);
}

void CTaggedMsgBuilder::AddText(std::uint32_t tag, std::string_view text) {
  AddField(tag, static_cast<std::uint32_t>(text.size()), text.data());
}

void CTaggedMsgBuilder::Reserve(std::uint32_t size) {
  if (size <= capacity_) return;
  const std::uint32_t offset = write_pos_ == nullptr ? 0 : static_cast<std::uint32_t>(write_pos_ - buffer_.get());
  std::unique_ptr<unsigned char[]> grown(new unsigned char[size]);
  // Before the first field used_ is 0 and nothing is copied. The new bytes are not zeroed, which
  // is fine because AddField writes the header and each field before used_ covers them.
  std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = size;
  if (write_pos_ != nullptr) write_pos_ = buffer_.get() + offset;
}

CTaggedMsgParser::CTaggedMsgParser(bool no_header, std::uint32_t length, const void* bytes)
    : no_header_(no_header) {
  Accept(length, bytes);
}

CTaggedMsgParser::CTaggedMsgParser(const void* bytes, std::uint32_t length) : no_header_(false) {
  Accept(length, bytes);
}

void CTaggedMsgParser::Accept(std::uint32_t length, const void* bytes) {
  if (bytes == nullptr) return;
  const auto* received = static_cast<const unsigned char*>(bytes);
  if (!no_header_) {
    // A message that says it is shorter than what arrived is not ours; ignore it whole.
    if (length < kHeaderSize) return;
    declared_total_ = ReadUInt32BE(received);
    // A declared total larger than what arrived is let through, and the walk then keeps the whole
    // fields that are present. For example, 20 declared with 14 received is parsed, 10 declared
    // with 14 received is not.
    if (declared_total_ < length) return;
  }
  data_.assign(received, received + length);
  Parse();
}

int CTaggedMsgParser::Parse() {
  trailing_bytes_ = false;
  const std::uint32_t start = no_header_ ? 0 : kHeaderSize;
  if (data_.size() <= start) return -1;
  return WalkFields(data_.data() + start, data_.size() - start, &trailing_bytes_,
                    [this](std::uint32_t tag, const unsigned char* bytes, std::uint32_t length) {
                      // The first field of a tag wins and later duplicates are skipped. This also
                      // makes a second Parse leave existing values in place, so pointers handed
                      // out by GetField stay valid.
                      if (fields_.find(tag) == fields_.end()) {
                        FieldValue value;
                        value.length = length;
                        // Adding 1 as a size_t keeps the size from wrapping to 0 at the largest
                        // 32-bit length on a 64-bit build. The extra byte holds the 0 after the
                        // value.
                        value.bytes.reset(new unsigned char[length + std::size_t{1}]);
                        std::memcpy(value.bytes.get(), bytes, length);
                        value.bytes[length] = 0;
                        fields_.emplace(tag, std::move(value));
                      }
                      return true;
                    });
}

const unsigned char* CTaggedMsgParser::FindField(const void* message, std::uint32_t length, std::uint32_t tag,
                                                 std::uint32_t* field_length) {
  const auto* bytes = static_cast<const unsigned char*>(message);
  // As the reader: a message that says it is shorter than what arrived is ignored whole.
  if (bytes == nullptr || length <= kHeaderSize || ReadUInt32BE(bytes) < length) return nullptr;
  const unsigned char* found = nullptr;
  bool trailing = false;
  WalkFields(bytes + kHeaderSize, length - kHeaderSize, &trailing,
             [&](std::uint32_t field_tag, const unsigned char* value, std::uint32_t value_length) {
               // Returning true continues past other tags, and returning false stops at the first
               // match, the same field the map would keep. A tag 0 or a broken field before the
               // match ends the walk with null.
               if (field_tag != tag) return true;
               found = value;
               if (field_length != nullptr) *field_length = value_length;
               return false;
             });
  return found;
}

const unsigned char* CTaggedMsgParser::GetField(std::uint32_t tag, std::uint32_t* length) const {
  const auto it = fields_.find(tag);
  if (it == fields_.end()) return nullptr;
  if (length != nullptr) *length = it->second.length;
  return it->second.bytes.get();
}

std::string CTaggedMsgParser::GetFieldString(const CTaggedMsgParser* parser, std::uint16_t tag) {
  if (parser == nullptr) return std::string();
  std::uint32_t length = 0;
  const unsigned char* bytes = parser->GetField(tag, &length);
  if (bytes == nullptr) return std::string();
  // The stored length is used, not the 0 byte, so zero bytes inside a value are kept.
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::wstring CTaggedMsgParser::GetFieldWString(const CTaggedMsgParser* parser, std::uint16_t tag) {
  return plat::MultiByteToWide(plat::CP_ACP, GetFieldString(parser, tag));
}

std::int64_t CTaggedMsgParser::GetFieldInt64(const CTaggedMsgParser* parser, std::uint16_t tag) {
  return ParseDecimal<std::int64_t>(GetFieldString(parser, tag));
}

std::int64_t CTaggedMsgParser::GetFieldTaskId(const CTaggedMsgParser* parser, std::uint16_t tag) {
  return ParseTaskId(GetFieldString(parser, tag));
}

int CTaggedMsgParser::GetFieldInt(const CTaggedMsgParser* parser, std::uint16_t tag) {
  return ParseDecimal<int>(GetFieldString(parser, tag));
}
