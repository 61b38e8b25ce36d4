// The tagged message: the payload of most requests and answers between the GUI and the
// services program. Optionally a 4-byte total length (header included), then fields of
// tag (4 bytes), length L (4 bytes) and L value bytes; every integer big-endian.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Writes a message. The buffer grows only when a field does not fit, to the exact size.
class CTaggedMsgBuilder {
 public:
  explicit CTaggedMsgBuilder(bool no_header = false);
  ~CTaggedMsgBuilder() = default;
  CTaggedMsgBuilder(const CTaggedMsgBuilder&) = delete;
  CTaggedMsgBuilder& operator=(const CTaggedMsgBuilder&) = delete;

  // Starts a new message whose first field is tag 3 with the command, 2 bytes big-endian.
  void Begin(std::uint16_t command);
  // Appends one field; a zero length or a null pointer adds nothing.
  void AddField(std::uint32_t tag, std::uint32_t length, const void* bytes);
  // Appends a text field, without a terminating zero; an empty text adds nothing.
  void AddText(std::uint32_t tag, std::string_view text);
  // Makes room for a message of size bytes in all, so that a large field followed by small
  // ones is copied once, not again for each small field. Keeps what was added.
  void Reserve(std::uint32_t size);

  // The message as it stands, handed to the channel as data and size.
  const unsigned char* Data() const { return buffer_.get(); }
  std::uint32_t Size() const { return used_; }
  std::uint32_t Capacity() const { return capacity_; }

 private:
  bool no_header_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint32_t capacity_;
  unsigned char* write_pos_ = nullptr;
  std::uint32_t used_ = 0;
  std::uint32_t header_size_;
};

// Reads a message into a map from tag to value. Malformed input never fails the caller:
// the reader keeps the whole fields it could read and lookups of other tags return null.
class CTaggedMsgParser {
 public:
  // Copies the bytes and parses them.
  CTaggedMsgParser(bool no_header, std::uint32_t length, const void* bytes);
  // The services program's reader: the message always carries the header.
  CTaggedMsgParser(const void* bytes, std::uint32_t length);
  ~CTaggedMsgParser() = default;
  CTaggedMsgParser(const CTaggedMsgParser&) = delete;
  CTaggedMsgParser& operator=(const CTaggedMsgParser&) = delete;

  // Walks the fields into the map: 0, or -1 when nothing could be read or a tag 0 was met.
  // Walking again reads the same fields again.
  int Parse();

  // The value's bytes (owned by the reader, followed by a 0 byte) and their length, or null
  // when the tag is absent.
  const unsigned char* GetField(std::uint32_t tag, std::uint32_t* length) const;

  // The first field of tag in a message with header, found as this reader finds it but read in
  // place: its bytes (in message; no 0 byte after them) and length, or null when the reader would
  // not have it. For a field of megabytes that a reader would copy twice.
  static const unsigned char* FindField(const void* message, std::uint32_t length, std::uint32_t tag,
                                        std::uint32_t* field_length);

  // True when the walk stopped at bytes that do not form a whole field.
  bool HasTrailingBytes() const { return trailing_bytes_; }

  // Field readers; a null parser or an absent tag gives "" or 0.
  static std::string GetFieldString(const CTaggedMsgParser* parser, std::uint16_t tag);
  // The field's text, converted from the ANSI code page.
  static std::wstring GetFieldWString(const CTaggedMsgParser* parser, std::uint16_t tag);
  // The field's text read as a decimal integer; 0 when it is not a number.
  static std::int64_t GetFieldInt64(const CTaggedMsgParser* parser, std::uint16_t tag);
  static int GetFieldInt(const CTaggedMsgParser* parser, std::uint16_t tag);
  // The field's text read as a task id (ParseTaskId).
  static std::int64_t GetFieldTaskId(const CTaggedMsgParser* parser, std::uint16_t tag);

 private:
  struct FieldValue {
    std::uint32_t length = 0;
    std::unique_ptr<unsigned char[]> bytes;
  };

  void Accept(std::uint32_t length, const void* bytes);

  std::map<std::uint32_t, FieldValue> fields_;
  bool no_header_;
  bool trailing_bytes_ = false;
  std::uint32_t declared_total_ = 0;
  std::vector<unsigned char> data_;
};
