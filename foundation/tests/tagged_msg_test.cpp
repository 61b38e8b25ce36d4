// Tests of building and parsing tagged messages.
#include "foundation/ipc/tagged_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the bytes out, so a snapshot can be compared after later calls have changed the builder
// or replaced its buffer.
Bytes BytesOf(const CTaggedMsgBuilder& builder) {
  return Bytes(builder.Data(), builder.Data() + builder.Size());
}

// Big-endian, written by hand so that expected messages do not depend on the builder under test:
// 257 becomes 00 00 01 01.
void AppendU32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// One field is tag, value length, value. The length leaves out the 8 bytes before the value, so
// "ab" takes 10 bytes.
void AppendField(Bytes& out, std::uint32_t tag, const std::string& value) {
  AppendU32(out, tag);
  AppendU32(out, static_cast<std::uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// A message with the header saying `declared` bytes, followed by the given field bytes.
Bytes WithHeader(std::uint32_t declared, const Bytes& fields) {
  // `declared` is written as given and not checked against the fields, which lets a case announce
  // a wrong size. A true size counts the four header bytes too.
  Bytes out;
  AppendU32(out, declared);
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}

// A missing field gives "<absent>" while a present one of length 0 gives "", so the two cannot be
// confused. The text is built from the length, which keeps zero bytes inside a value.
std::string FieldText(const CTaggedMsgParser& parser, std::uint32_t tag) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  if (bytes == nullptr) return "<absent>";
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

TEST(TaggedMsgBuilder, BeginWritesTheCommandField) {
  CTaggedMsgBuilder with_header;
  with_header.Begin(0x8415);
  // 14 is the whole message: 4 header bytes, 8 for tag 3 and length 2, then the command's 2 bytes,
  // high byte first.
  EXPECT_EQ(BytesOf(with_header), (Bytes{0, 0, 0, 14, 0, 0, 0, 3, 0, 0, 0, 2, 0x84, 0x15}));

  CTaggedMsgBuilder no_header(true);
  no_header.Begin(0x8415);
  EXPECT_EQ(BytesOf(no_header), (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 0x84, 0x15}));

  // A second Begin starts over.
  with_header.AddField(40, 3, "{a}");
  // The field added before must be gone and the header must be back at 14; a stale total would
  // make the message unreadable.
  with_header.Begin(0x0102);
  EXPECT_EQ(BytesOf(with_header), (Bytes{0, 0, 0, 14, 0, 0, 0, 3, 0, 0, 0, 2, 0x01, 0x02}));
}

TEST(TaggedMsgBuilder, EmptyFieldsAddNothing) {
  CTaggedMsgBuilder builder;
  builder.Begin(200);
  const Bytes before = BytesOf(builder);
  // Zero length with a pointer, a length with a null pointer, and empty text are each dropped
  // whole: no tag is written and the total in the header stays. A zero-length field for the parser
  // tests therefore has to be made with AppendField.
  builder.AddField(257, 0, "x");
  builder.AddField(257, 4, nullptr);
  builder.AddText(257, "");
  EXPECT_EQ(BytesOf(builder), before);
}

TEST(TaggedMsgBuilder, ATextFieldHoldsTheTextWithoutATerminatingZero) {
  CTaggedMsgBuilder builder(true);
  builder.AddText(257, "手机");
  // The zero in the middle shows that AddText goes by the string's size and does not stop at the
  // first zero.
  builder.AddText(258, std::string("a\0b", 3));
  Bytes expected;
  AppendField(expected, 257, "手机");
  AppendField(expected, 258, std::string("a\0b", 3));
  EXPECT_EQ(BytesOf(builder), expected);
}

TEST(TaggedMsgBuilder, GrowsToTheExactSizeNeeded) {
  // A first field that does not fit the initial 1024 bytes replaces the buffer.
  CTaggedMsgBuilder first;
  EXPECT_EQ(first.Capacity(), 1024u);
  // 4 header bytes + 8 + 1013 = 1025, one byte more than the initial buffer holds.
  const std::string big(1013, 'b');
  first.AddField(40, static_cast<std::uint32_t>(big.size()), big.data());
  EXPECT_EQ(first.Capacity(), 4u + 8u + 1013u);
  EXPECT_EQ(first.Size(), 1025u);

  // One that fits exactly keeps the buffer.
  CTaggedMsgBuilder fits(true);
  // Without a header, 8 + 1016 = 1024 fills the buffer to its last byte, so the growth check must
  // allow equality.
  const std::string exact(1024 - 8, 'e');
  fits.AddField(40, static_cast<std::uint32_t>(exact.size()), exact.data());
  EXPECT_EQ(fits.Capacity(), 1024u);

  // Later fields grow the buffer to used + field, never doubled; contents survive.
  CTaggedMsgBuilder later;
  // Begin uses 14 bytes. The text adds 8 + 2000 and "pkg" adds 8 + 3, giving capacities of 2022
  // and then 2033.
  later.Begin(0x7C01);
  const std::string text(2000, 't');
  later.AddField(40, static_cast<std::uint32_t>(text.size()), text.data());
  EXPECT_EQ(later.Capacity(), 14u + 2008u);
  later.AddField(257, 3, "pkg");
  EXPECT_EQ(later.Capacity(), 14u + 2008u + 11u);
  EXPECT_EQ(later.Size(), later.Capacity());

  // Reading all three fields back shows that the bytes written before each growth were carried
  // over.
  CTaggedMsgParser parser(false, later.Size(), later.Data());
  EXPECT_EQ(FieldText(parser, 40), text);
  EXPECT_EQ(FieldText(parser, 257), "pkg");
  EXPECT_EQ(FieldText(parser, 3), std::string("\x7C\x01", 2));
}

TEST(TaggedMsgBuilder, ReservedRoomTakesALargeFieldAndTheSmallOnesAfterItWithoutGrowing) {
  CTaggedMsgBuilder builder;
  builder.Begin(0x7C02);
  const std::string list(3 << 20, 'l');
  // Reserve takes the total size wanted, not the extra room, hence the bytes already used in the
  // sum. The rest is the list with its 8-byte prefix and two fields of 4 value bytes each.
  builder.Reserve(builder.Size() + 8 + static_cast<std::uint32_t>(list.size()) + 2 * (8 + 4));
  const std::uint32_t room = builder.Capacity();
  const unsigned char* buffer = builder.Data();
  builder.AddField(8, static_cast<std::uint32_t>(list.size()), list.data());
  builder.AddField(15, 4, "\0\0\0\2");
  builder.AddField(17, 4, "echo");
  EXPECT_EQ(builder.Capacity(), room);
  // An unchanged address rules out a move to another buffer of equal capacity, which the capacity
  // check alone would miss.
  EXPECT_EQ(builder.Data(), buffer);
  CTaggedMsgParser parser(false, builder.Size(), builder.Data());
  EXPECT_EQ(FieldText(parser, 3), std::string("\x7C\x02", 2));
  EXPECT_EQ(FieldText(parser, 8), list);
  EXPECT_EQ(FieldText(parser, 17), "echo");
}

TEST(TaggedMsgParser, ReadsWhatTheBuilderWroteInBothBuilds) {
  // Builder and parser must be given the same flag: nothing in the bytes tells whether a header is
  // there.
  for (bool no_header : {false, true}) {
    CTaggedMsgBuilder builder(no_header);
    builder.Begin(208);
    builder.AddField(257, 15, "com.example.app");
    builder.AddField(253, 6, "\xE5\x8A\xA9\xE6\x89\x8B");
    const unsigned char number[4] = {0, 1, 0, 2};
    builder.AddField(15, 4, number);

    CTaggedMsgParser parser(no_header, builder.Size(), builder.Data());
    EXPECT_EQ(parser.Parse(), 0);
    EXPECT_FALSE(parser.HasTrailingBytes());
    EXPECT_EQ(FieldText(parser, 3), std::string("\x00\xD0", 2));
    EXPECT_EQ(FieldText(parser, 257), "com.example.app");
    EXPECT_EQ(CTaggedMsgParser::GetFieldWString(&parser, 253), L"助手");
    EXPECT_EQ(FieldText(parser, 15), std::string("\x00\x01\x00\x02", 4));
    EXPECT_EQ(FieldText(parser, 261), "<absent>");
  }
  // The services build always expects the header.
  CTaggedMsgBuilder builder;
  builder.Begin(0x9400);
  builder.AddField(301, 4, "/tmp");
  // This constructor takes the data before the size and has no flag; the other one takes flag,
  // size, data.
  CTaggedMsgParser services(builder.Data(), builder.Size());
  EXPECT_EQ(FieldText(services, 301), "/tmp");
}

TEST(TaggedMsgParser, HandlesMalformedInput) {
  // 23 bytes in all, so with the header a correct declared size is 27. The cases below vary around
  // that number.
  Bytes two_fields;
  AppendField(two_fields, 3, "ab");       // 10 bytes
  AppendField(two_fields, 257, "pkg.a");  // 13 bytes
  // The second field promises 100 bytes and only 2 follow; the first must stay readable.
  Bytes runs_past_end;
  AppendField(runs_past_end, 3, "ab");
  AppendU32(runs_past_end, 257);
  AppendU32(runs_past_end, 100);
  runs_past_end.insert(runs_past_end.end(), {'x', 'y'});
  Bytes repeated;
  AppendField(repeated, 257, "first");
  AppendField(repeated, 257, "second");
  Bytes tag_zero;
  AppendField(tag_zero, 3, "ab");
  AppendField(tag_zero, 0, "zz");
  AppendField(tag_zero, 257, "after");
  // 8 bytes for the empty field and 9 for "p" make the 17 used in the table.
  Bytes zero_length;
  AppendField(zero_length, 253, "");
  AppendField(zero_length, 257, "p");
  Bytes trailing = two_fields;
  trailing.insert(trailing.end(), {1, 2, 3});

  // The result and the readable fields are checked apart because they can differ: tag 0 gives -1,
  // yet the field before it is still found. Declared 20 against 27 received rejects everything,
  // while declared 40 is accepted. In the cut case tag 257 promises 5 bytes and has 3, so it
  // counts as trailing bytes.
  const struct {
    const char* name;
    Bytes message;
    int result;
    bool trailing;
    std::string tag3;
    std::string tag257;
  } cases[] = {
      {"declared equals received", WithHeader(27, two_fields), 0, false, "ab", "pkg.a"},
      {"declared too small: ignored whole", WithHeader(20, two_fields), -1, false, "<absent>", "<absent>"},
      {"declared larger: read whole fields", WithHeader(40, two_fields), 0, false, "ab", "pkg.a"},
      {"declared larger, cut field", WithHeader(40, Bytes(two_fields.begin(), two_fields.end() - 2)), 0,
       true, "ab", "<absent>"},
      {"header only", WithHeader(4, {}), -1, false, "<absent>", "<absent>"},
      {"shorter than a header", Bytes{0, 0, 0}, -1, false, "<absent>", "<absent>"},
      {"field runs past the end", WithHeader(1000, runs_past_end), 0, true, "ab", "<absent>"},
      {"repeated tag keeps the first", WithHeader(1000, repeated), 0, false, "<absent>", "first"},
      {"tag 0 ends the walk", WithHeader(1000, tag_zero), -1, false, "ab", "<absent>"},
      {"zero-length field is present", WithHeader(4 + 17, zero_length), 0, false, "<absent>", "p"},
      {"1-7 bytes left over", WithHeader(30, trailing), 0, true, "ab", "pkg.a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTaggedMsgParser parser(false, static_cast<std::uint32_t>(c.message.size()), c.message.data());
    EXPECT_EQ(parser.Parse(), c.result);
    EXPECT_EQ(parser.HasTrailingBytes(), c.trailing);
    EXPECT_EQ(FieldText(parser, 3), c.tag3);
    EXPECT_EQ(FieldText(parser, 257), c.tag257);
    // Read in place, every field is the one the reader has.
    for (const std::uint32_t tag : {3u, 253u, 257u}) {
      std::uint32_t length = 0;
      // FindField works on the raw message without a parser, so the two ways of reading must agree
      // on damaged input as well. Tag 253 is included for the zero-length case.
      const unsigned char* bytes =
          CTaggedMsgParser::FindField(c.message.data(), static_cast<std::uint32_t>(c.message.size()), tag, &length);
      EXPECT_EQ(bytes == nullptr ? "<absent>" : std::string(reinterpret_cast<const char*>(bytes), length),
                FieldText(parser, tag)) << tag;
    }
  }

  CTaggedMsgParser zero(false, static_cast<std::uint32_t>(21), WithHeader(21, zero_length).data());
  // Starts at 99 so that the 0 below must have been written by GetField. A field's presence is
  // told by the pointer, not by the length.
  std::uint32_t length = 99;
  EXPECT_NE(zero.GetField(253, &length), nullptr);
  EXPECT_EQ(length, 0u);

  // Without a header the bytes are always walked; nothing at all reads as a failure.
  CTaggedMsgParser raw(true, static_cast<std::uint32_t>(two_fields.size()), two_fields.data());
  EXPECT_EQ(FieldText(raw, 257), "pkg.a");
  // An empty size with a valid pointer and a null pointer with a size are separate cases; both
  // must fail without reading.
  CTaggedMsgParser empty(true, 0, two_fields.data());
  EXPECT_EQ(empty.Parse(), -1);
  CTaggedMsgParser null_bytes(true, 10, nullptr);
  EXPECT_EQ(null_bytes.Parse(), -1);
}

TEST(TaggedMsgParser, FieldReaders) {
  CTaggedMsgBuilder builder;
  builder.Begin(200);
  // Numbers travel as decimal text. This one has 13 characters and does not fit 32 bits, so only
  // the 64-bit reader is used on it.
  builder.AddField(250, 13, "-900000000000");
  builder.AddField(252, 4, "4096");
  builder.AddField(253, 3, "abc");
  builder.AddField(267, 11, "99999999999");
  CTaggedMsgParser parser(false, builder.Size(), builder.Data());

  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, 253), "abc");
  EXPECT_EQ(CTaggedMsgParser::GetFieldInt64(&parser, 250), -900000000000LL);
  // A reader's 0 can mean a real zero, an absent field, bad text or a value too large for int
  // (99999999999 is not clamped). Code that must tell these apart needs GetField.
  EXPECT_EQ(CTaggedMsgParser::GetFieldInt(&parser, 252), 4096);
  EXPECT_EQ(CTaggedMsgParser::GetFieldInt(&parser, 253), 0);    // not a number
  EXPECT_EQ(CTaggedMsgParser::GetFieldInt(&parser, 267), 0);    // out of range
  EXPECT_EQ(CTaggedMsgParser::GetFieldInt64(&parser, 261), 0);  // absent
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(&parser, 261), "");
  // The static readers accept a null parser and answer as if the field were absent.
  EXPECT_EQ(CTaggedMsgParser::GetFieldString(nullptr, 253), "");
  EXPECT_EQ(CTaggedMsgParser::GetFieldWString(nullptr, 253), L"");
  EXPECT_EQ(CTaggedMsgParser::GetFieldInt64(nullptr, 250), 0);
}
