/*
 * Builds small media files byte by byte in memory, so tests need no sample files. The append
 * helpers write big-endian numbers to the end of a string, and the makers put headers, sizes and
 * contents together with them. JPEG and PNG start from a real encoding by plat::Image, into which
 * an extra segment or chunk is spliced; MP3 and MP4 are written from nothing. Sizes and offsets
 * stand ahead of the data they describe, so they are computed first or the inner part is built
 * first. A failed image encoding throws std::runtime_error.
 */
#include "platform/tests/support/media_fixtures.h"

#include <Poco/Checksum.h>

#include <stdexcept>
#include <vector>

#include "platform/image/image.h"

namespace {

void AppendBe16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
  out->push_back(static_cast<char>(value & 0xFF));
}

void AppendBe32(std::string* out, unsigned long long value) {
  // Highest byte first, and only the low 32 bits are kept: 0x200 becomes 00 00 02 00.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// ID3v2.4 sizes: 7 bits per byte.
void AppendSynchsafe(std::string* out, std::size_t value) {
  // The top bit of each byte stays clear, so a size can't look like an MPEG sync. 200 is 1 * 128 +
  // 72 and becomes 00 00 01 48.
  for (int shift = 21; shift >= 0; shift -= 7) out->push_back(static_cast<char>((value >> shift) & 0x7F));
}

// One IFD entry: tag, type, count, value (left-aligned when it fits in 4 bytes) or offset.
void AppendIfdEntry(std::string* out, unsigned tag, unsigned type, unsigned count, unsigned value) {
  AppendBe16(out, tag);
  AppendBe16(out, type);
  AppendBe32(out, count);
  // A single SHORT fills the first two bytes of the value field: orientation 6 is 00 06 00 00.
  // Written as a 32-bit number it would be read as 0.
  if (type == 3 && count == 1) {
    AppendBe16(out, value);
    AppendBe16(out, 0);
  } else {
    AppendBe32(out, value);
  }
}

// "Exif\0\0" and a big-endian TIFF block: IFD0 with Orientation, DateTime and the Exif IFD
// pointer; the Exif IFD with DateTimeOriginal.
std::string ExifSegment(const JpegFixture& spec) {
  constexpr unsigned kShort = 3, kAscii = 2, kLong = 4;
  std::string date = spec.date_taken.substr(0, 19);
  // An EXIF date is 19 characters and a NUL. A shorter text is filled with NULs, so the offsets
  // below, which count on 20 bytes, hold.
  date.resize(20, '\0');
  const bool has_date = !spec.date_taken.empty();
  const unsigned ifd0_entries = (spec.orientation != 0 ? 1 : 0) + (has_date ? 2 : 0);
  const unsigned ifd0_at = 8;
  // An IFD is a 2-byte count, 12 bytes per entry and a 4-byte link to the next. With orientation
  // and date there are 3 entries: IFD0 ends at 8 + 2 + 36 + 4 = 50, the Exif IFD at 68, and the
  // dates lie at 68 and 88. Offsets count from the "MM", not from "Exif".
  const unsigned ifd0_end = ifd0_at + 2 + 12 * ifd0_entries + 4;
  const unsigned exif_ifd_at = ifd0_end;
  const unsigned exif_ifd_end = exif_ifd_at + (has_date ? 2 + 12 + 4 : 0);
  const unsigned date_at = exif_ifd_end;
  const unsigned original_at = date_at + 20;

  std::string tiff = "MM";
  AppendBe16(&tiff, 42);
  AppendBe32(&tiff, ifd0_at);
  AppendBe16(&tiff, ifd0_entries);
  // TIFF wants the entries of an IFD in ascending tag order, so a new tag has to go in at its
  // place and be counted in ifd0_entries.
  if (spec.orientation != 0) AppendIfdEntry(&tiff, 0x0112, kShort, 1, static_cast<unsigned>(spec.orientation));
  if (has_date) {
    AppendIfdEntry(&tiff, 0x0132, kAscii, 20, date_at);
    AppendIfdEntry(&tiff, 0x8769, kLong, 1, exif_ifd_at);
  }
  // Offset 0 says that no further IFD follows.
  AppendBe32(&tiff, 0);
  if (has_date) {
    AppendBe16(&tiff, 1);
    AppendIfdEntry(&tiff, 0x9003, kAscii, 20, original_at);
    AppendBe32(&tiff, 0);
    // The same text twice, at date_at and then at original_at.
    tiff += date + date;
  }
  // The length is given because the literal holds NULs, at which it would otherwise be cut off.
  return std::string("Exif\0\0", 6) + tiff;
}

}  // namespace

std::string MakeJpeg(const JpegFixture& spec) {
  plat::Image image(spec.width, spec.height);
  for (unsigned y = 0; y < spec.height; ++y) {
    for (unsigned x = 0; x < spec.width; ++x) {
      // Two channels ramp across and down the picture and the third is flat; seed shifts all
      // three, and the casts wrap sums above 255.
      image.SetPixel(x, y,
                     {static_cast<plat::BYTE>(x * 255 / spec.width + spec.seed * 37),
                      static_cast<plat::BYTE>(y * 255 / spec.height + spec.seed * 11),
                      static_cast<plat::BYTE>(spec.seed * 73), 255});
    }
  }
  std::vector<plat::BYTE> encoded;
  if (!image.Encode(plat::ImageFormat::Jpeg, &encoded)) throw std::runtime_error("JPEG encoding failed");
  std::string jpeg(encoded.begin(), encoded.end());
  if (spec.date_taken.empty() && spec.orientation == 0) return jpeg;
  const std::string exif = ExifSegment(spec);
  std::string segment = "\xFF\xE1";
  // The length field counts itself but not the marker: 114 bytes of EXIF give 116.
  AppendBe16(&segment, static_cast<unsigned>(exif.size() + 2));
  // The first two bytes are the start marker, which has to stay in front of the new segment.
  return jpeg.substr(0, 2) + segment + exif + jpeg.substr(2);
}

std::string MakeMp3(const Mp3Fixture& spec) {
  std::string frames;
  const auto add_text_frame = [&frames](const char* id, const std::string& text) {
    if (text.empty()) return;
    frames += id;
    // The size covers the encoding byte and the text, not the frame header: "Song" gives 5.
    AppendSynchsafe(&frames, text.size() + 1);
    frames += std::string("\0\0\x03", 3) + text;  // flags, then encoding 3: UTF-8
  };
  add_text_frame("TIT2", spec.title);
  add_text_frame("TPE1", spec.artist);
  add_text_frame("TALB", spec.album);
  std::string file = std::string("ID3\x04\0\0", 6);
  // The tag size leaves out the tag's own 10-byte header.
  AppendSynchsafe(&file, frames.size());
  file += frames;

  // MPEG-2 layer III, no CRC; 8 kbit/s, 24000 Hz; mono: 72 * 8000 / 24000 = 24 bytes.
  constexpr int kFrameMs = 24;
  std::string frame = "\xFF\xF3\x14\xC0";
  // Everything after the 4 header bytes is zero, which decodes as silence.
  frame.resize(24, '\0');
  // Rounds up: 1000 ms gives 1023 / 24 = 42 frames, which play for 1008 ms.
  const int count = (spec.milliseconds + kFrameMs - 1) / kFrameMs;
  file.reserve(file.size() + frame.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) file += frame;
  return file;
}

std::string MakeMp4(long long milliseconds, std::size_t padding_bytes) {
  std::string file;
  AppendBe32(&file, 20);
  file += "ftypisom";
  AppendBe32(&file, 0x200);
  file += "isom";

  std::string mvhd;
  AppendBe32(&mvhd, 0);  // version 0, flags
  AppendBe32(&mvhd, 0);  // creation time
  AppendBe32(&mvhd, 0);  // modification time
  // Time scale: 1000 units a second, so the duration that follows is simply the milliseconds.
  AppendBe32(&mvhd, 1000);
  AppendBe32(&mvhd, static_cast<unsigned long long>(milliseconds));
  AppendBe32(&mvhd, 0x00010000);  // rate 1.0
  AppendBe16(&mvhd, 0x0100);      // volume 1.0
  mvhd += std::string(10, '\0');
  const unsigned matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (const unsigned value : matrix) AppendBe32(&mvhd, value);
  mvhd += std::string(24, '\0');
  AppendBe32(&mvhd, 2);  // next track id

  // A box size includes its own 8-byte header. The mvhd body is 100 bytes, so mvhd is 108 and moov
  // around it 116.
  AppendBe32(&file, 8 + 8 + mvhd.size());
  file += "moov";
  AppendBe32(&file, 8 + mvhd.size());
  file += "mvhd" + mvhd;
  AppendBe32(&file, 8 + padding_bytes);
  file += "mdat" + std::string(padding_bytes, '\0');
  return file;
}

std::string OffsetBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // 251 is prime: no piece size of a power of two lines the pattern up with itself.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i % 251) ^ ((i / 251) & 0xFF) ^ seed);
  return bytes;
}

std::string MakePng(std::size_t bytes, unsigned seed) {
  plat::Image pixel(1, 1);
  pixel.SetPixel(0, 0, {static_cast<plat::BYTE>(seed), 128, 64, 255});
  std::vector<plat::BYTE> encoded;
  if (!pixel.Encode(plat::ImageFormat::Png, &encoded)) throw std::runtime_error("PNG encoding failed");
  std::string png(encoded.begin(), encoded.end());
  constexpr std::size_t kIendBytes = 12;
  constexpr std::size_t kChunkOverhead = 12;
  const std::size_t target = bytes < kMinPngBytes ? kMinPngBytes : bytes;
  if (png.size() + kChunkOverhead > target) throw std::runtime_error("PNG base larger than expected");
  // What remains after the base picture and the new chunk's length, type and CRC. A base of 70
  // bytes and a target of 200 would leave 118.
  std::string data(target - png.size() - kChunkOverhead, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  std::string chunk = "quIl" + data;  // ancillary, private, safe to copy
  Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
  // The CRC of a PNG chunk covers its type and data but not its length.
  crc.update(chunk.data(), static_cast<unsigned>(chunk.size()));
  std::string padding;
  AppendBe32(&padding, data.size());
  padding += chunk;
  AppendBe32(&padding, crc.checksum());
  // IEND must stay the last chunk, so the padding goes in just before its 12 bytes.
  return png.insert(png.size() - kIendBytes, padding);
}
