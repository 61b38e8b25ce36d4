/*
 * Pulls a few fields out of picture, song and video files by parsing their containers directly,
 * without decoding pictures or sound. The three readers at the end open the file and hop from
 * header to header through ReadRange, which returns fewer bytes than asked for at the end of the
 * file. The parsers therefore check the size of what came back before indexing, as Be and
 * Synchsafe do no checks of their own. The segment and box counts are capped so that a malformed
 * file cannot keep a walk going.
 */
#include "tools/phonesim/media_metadata.h"

#include <ctime>
#include <fstream>
#include <optional>
#include <string_view>

namespace phonesim {
namespace {

// Headers, tags and boxes are read only this far into a file.
constexpr uint64_t kPictureHeadBytes = 1 << 20;
constexpr int kSegmentsMax = 256;
// A longer tag is cut here: frames past the first MiB are ignored, but the full length still
// counts when finding the audio.
constexpr size_t kTagBytesMax = 1 << 20;
constexpr int kBoxesMax = 4096;

std::string ReadRange(std::ifstream& in, uint64_t offset, size_t length) {
  std::string bytes(length, '\0');
  // An earlier read past the end leaves the stream's fail bits set, and without clearing them the
  // seek and the read would do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(in ? length : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

uint64_t FileSize(std::ifstream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Big-endian number of width bytes, at most 4; the caller guarantees that they lie inside bytes.
// 01 2C gives 300.
uint32_t Be(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A TIFF block in either byte order, reads bounded by its size.
class Tiff {
 public:
  // A view into the segment, which outlives it.
  explicit Tiff(std::string_view bytes) : bytes_(bytes), little_(StartsWith('I')) {}
  bool valid() const { return bytes_.size() >= 8 && (little_ || StartsWith('M')) && U16(2) == 42; }
  // Compares by subtraction, once at is known to be in range, so a huge offset from the file
  // cannot wrap the sum round and pass.
  bool Has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
  uint32_t U16(size_t at) const { return Has(at, 2) ? Read(at, 2) : 0; }
  uint32_t U32(size_t at) const { return Has(at, 4) ? Read(at, 4) : 0; }
  std::string Text(size_t at, size_t n) const {
    if (!Has(at, n)) return "";
    const std::string_view text = bytes_.substr(at, n);
    return std::string(text.substr(0, text.find('\0')));
  }

 private:
  // The byte-order mark: "II" or "MM".
  bool StartsWith(char mark) const { return bytes_.size() >= 2 && bytes_[0] == mark && bytes_[1] == mark; }
  uint32_t Read(size_t at, int width) const {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      const int index = little_ ? width - 1 - i : i;
      value = (value << 8) | static_cast<unsigned char>(bytes_[at + index]);
    }
    return value;
  }

  // Must stay declared before little_: members are initialised in declaration order, and
  // StartsWith reads bytes_.
  std::string_view bytes_;
  bool little_;
};

int64_t ExifDateMs(const std::string& text) {
  std::tm parts{};
  if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                  &parts.tm_min, &parts.tm_sec) != 6 ||
      parts.tm_year < 1970) {
    return 0;
  }
  // std::tm counts years from 1900 and months from 0; timegm, unlike mktime, ignores the host's
  // time zone. "1970:01:02 00:00:00" gives 86400000.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&parts)) * 1000;
}

int DegreesOf(uint32_t exif_orientation) {
  switch (exif_orientation) {
    case 3:
      return 180;
    case 6:
      return 90;
    case 8:
      return 270;
    default:
      return 0;
  }
}

void ReadExif(const std::string& segment, PictureInfo* info) {
  if (segment.compare(0, 6, std::string("Exif\0\0", 6)) != 0) return;
  // Offsets in the block count from its byte-order mark, so the six-byte prefix has to be cut off
  // first.
  const Tiff tiff(std::string_view(segment).substr(6));
  if (!tiff.valid()) return;
  std::string date_time, original;
  // Visits one IFD; returns the Exif IFD's offset when it names one.
  const auto visit = [&](uint32_t at) {
    uint32_t exif_ifd = 0;
    const uint32_t count = tiff.U16(at);
    for (uint32_t i = 0; i < count && tiff.Has(at + 2 + 12 * i, 12); ++i) {
      // An IFD is a 16-bit count followed by 12-byte entries: tag at 0, type at 2, count at 4,
      // value at 8. A value of up to 4 bytes, such as the orientation, sits in the entry itself;
      // the dates do not fit, so their field holds an offset into the block.
      const size_t entry = at + 2 + 12 * i;
      const uint32_t tag = tiff.U16(entry);
      if (tag == 0x0112) info->orientation = DegreesOf(tiff.U16(entry + 8));
      if (tag == 0x0132) date_time = tiff.Text(tiff.U32(entry + 8), 19);
      if (tag == 0x9003) original = tiff.Text(tiff.U32(entry + 8), 19);
      if (tag == 0x8769) exif_ifd = tiff.U32(entry + 8);
    }
    return exif_ifd;
  };
  const uint32_t exif_ifd = visit(tiff.U32(4));
  // The result of this second visit is dropped, so IFDs that point at each other cannot cause a
  // loop.
  if (exif_ifd != 0) visit(exif_ifd);
  info->date_taken = ExifDateMs(original.empty() ? date_time : original);
}

// Walks the segments up to the scan, reading only the frame header and EXIF bodies.
void ReadJpeg(std::ifstream& in, PictureInfo* info) {
  uint64_t at = 2;
  for (int segments = 0; segments < kSegmentsMax && at < kPictureHeadBytes; ++segments) {
    const std::string head = ReadRange(in, at, 4);
    if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF) return;
    const unsigned marker = static_cast<unsigned char>(head[1]);
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xFF) {
      // These markers stand alone, with no length after them; a second FF is a fill byte, so only
      // one byte is passed and the marker is looked for again.
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9 || head.size() < 4) return;
    const uint32_t length = Be(head, 2, 2);
    if (length < 2) return;
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding) share the range but carry no
    // picture size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame || marker == 0xE1) {
      const std::string body = ReadRange(in, at + 4, length - 2);
      if (frame && body.size() >= 5) {
        // Byte 0 of the body is the sample precision, and height comes before width. Neither is
        // swapped for the orientation.
        info->height = static_cast<int>(Be(body, 1, 2));
        info->width = static_cast<int>(Be(body, 3, 2));
      }
      if (marker == 0xE1) ReadExif(body, info);
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 has a
    // 14-byte body at 6 and ends at 20. Jumping over whole segments also keeps a thumbnail inside
    // the EXIF data from being taken for the picture.
    at += 2 + length;
  }
}

// ID3v2 sizes: 7 bits per byte (the tag size always; frame sizes from version 4).
uint32_t Synchsafe(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The top bit of each byte is dropped: 00 00 02 01 gives 2 * 128 + 1 = 257.
  for (int i = 0; i < 4; ++i) value = (value << 7) | (static_cast<unsigned char>(bytes[at + i]) & 0x7F);
  return value;
}

std::string Utf16ToUtf8(const std::string& bytes, bool big_endian) {
  std::string out;
  const auto append = [&out](uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  };
  const auto unit = [&](size_t at) -> uint32_t {
    const auto hi = static_cast<unsigned char>(bytes[at + (big_endian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[at + (big_endian ? 1 : 0)]);
    return (hi << 8) | lo;
  };
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    uint32_t code = unit(at);
    if (code == 0) break;
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
      const uint32_t low = unit(at + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step skips the low half.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    append(code);
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 0) break;
    if (code < 0x80) {
      out += c;
    } else {
      // Latin-1 codes equal the Unicode ones, so two bytes are enough: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// A text frame's value: encoding byte, then the text.
std::string FrameText(const std::string& body) {
  if (body.empty()) return "";
  const std::string text = body.substr(1);
  switch (body[0]) {
    case 0:
      return Latin1ToUtf8(text);
    case 1:
      if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE) return Utf16ToUtf8(text.substr(2), true);
      if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF) return Utf16ToUtf8(text.substr(2), false);
      // Without a byte-order mark the text is read as little-endian.
      return Utf16ToUtf8(text, false);
    case 2:
      return Utf16ToUtf8(text, true);
    default:
      return text.substr(0, text.find('\0'));
  }
}

// Reads an ID3v2.3/2.4 tag at the start; returns the bytes the tag takes (0 when there is none).
uint64_t ReadId3(std::ifstream& in, SongInfo* info) {
  const std::string header = ReadRange(in, 0, 10);
  if (header.size() < 10 || header.compare(0, 3, "ID3") != 0) return 0;
  const int version = static_cast<unsigned char>(header[3]);
  const bool footer = (header[5] & 0x10) != 0;
  const uint32_t size = Synchsafe(header, 6);
  // Header, body and optional footer: a size of 257 without a footer gives 267. It is returned
  // even for tags whose frames are not read, since ReadSongInfo looks for the first audio frame
  // there.
  const uint64_t taken = 10 + uint64_t{size} + (footer ? 10 : 0);
  if (version < 3 || version > 4 || (header[5] & 0x80) != 0) return taken;  // unsynchronised tags skipped
  const std::string tag = ReadRange(in, 10, std::min<size_t>(size, kTagBytesMax));
  size_t at = 0;
  if ((header[5] & 0x40) != 0 && tag.size() >= 4) {  // extended header
    // Version 4's size includes its own four bytes; version 3's does not, hence the 4 added.
    at = version == 4 ? Synchsafe(tag, 0) : 4 + Be(tag, 0, 4);
  }
  // A NUL where a frame id should start is the padding after the last frame.
  while (at + 10 <= tag.size() && tag[at] != '\0') {
    const std::string id = tag.substr(at, 4);
    const uint32_t length = version == 4 ? Synchsafe(tag, at + 4) : Be(tag, at + 4, 4);
    if (length > tag.size() - at - 10) break;
    const std::string body = tag.substr(at + 10, length);
    if (id == "TIT2") info->title = FrameText(body);
    if (id == "TPE1") info->artist = FrameText(body);
    if (id == "TALB") info->album = FrameText(body);
    at += 10 + length;
  }
  return taken;
}

struct MpegFrame {
  int bitrate_kbps = 0;
};

std::optional<MpegFrame> ReadFrameHeader(const std::string& bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || (bytes[1] & 0xE0) != 0xE0)
    return std::nullopt;
  const int version = (bytes[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (bytes[1] >> 1) & 3;    // 1: layer III
  const int index = (static_cast<unsigned char>(bytes[2]) >> 4) & 0xF;
  // Index 0 (free rate) and 15 (invalid) are refused, so the rate is never 0 and ReadSongInfo can
  // divide by it. FF FB 90 is MPEG-1 layer III with index 9, 128 kbit/s.
  if (version == 1 || layer != 1 || index == 0 || index == 15) return std::nullopt;
  static constexpr int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  return MpegFrame{version == 3 ? kMpeg1[index] : kMpeg2[index]};
}

}  // namespace

PictureInfo ReadPictureInfo(const std::string& host_path) {
  PictureInfo info;
  std::ifstream in(host_path, std::ios::binary);
  const std::string head = ReadRange(in, 0, 24);
  if (head.size() >= 4 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xD8) {
    ReadJpeg(in, &info);
  } else if (head.size() >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && head.compare(12, 4, "IHDR") == 0) {
    info.width = static_cast<int>(Be(head, 16, 4));
    info.height = static_cast<int>(Be(head, 20, 4));
  }
  return info;
}

SongInfo ReadSongInfo(const std::string& host_path) {
  SongInfo info;
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return info;
  const uint64_t size = FileSize(in);
  const uint64_t audio_start = ReadId3(in, &info);
  // Constant bit rate: the playing time follows from the first frame's rate and the audio bytes.
  const auto frame = ReadFrameHeader(ReadRange(in, audio_start, 4));
  if (frame && size > audio_start) {
    uint64_t audio = size - audio_start;
    // An ID3v1 tag fills the last 128 bytes of a file and is not sound.
    if (audio >= 128 && ReadRange(in, size - 128, 3) == "TAG") audio -= 128;
    // Bits divided by kbit/s are milliseconds: 4000000 bytes at 128 kbit/s last 250000 ms.
    info.duration_ms = static_cast<int64_t>(audio * 8 / static_cast<uint64_t>(frame->bitrate_kbps));
  }
  return info;
}

int64_t ReadVideoDuration(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return 0;
  const uint64_t size = FileSize(in);
  // Walks the boxes of [begin, end); returns the offset of the box's body, or nothing.
  const auto find = [&in](uint64_t begin, uint64_t end,
                          const char* type) -> std::optional<std::pair<uint64_t, uint64_t>> {
    uint64_t at = begin;
    for (int boxes = 0; boxes < kBoxesMax && at + 8 <= end; ++boxes) {
      const std::string head = ReadRange(in, at, 16);
      if (head.size() < 8) return std::nullopt;
      // Box lengths include the header. 1 says that a 64-bit length follows the type, making the
      // header 16 bytes; 0 says that the box runs to the end of the range.
      uint64_t length = Be(head, 0, 4);
      uint64_t header = 8;
      if (length == 1 && head.size() == 16) {
        length = (uint64_t{Be(head, 8, 4)} << 32) | Be(head, 12, 4);
        header = 16;
      } else if (length == 0) {
        length = end - at;
      }
      if (length < header || length > end - at) return std::nullopt;
      if (head.compare(4, 4, type) == 0) return std::make_pair(at + header, at + length);
      // Only headers are read on the way, so a huge "mdat" before "moov" costs one small read.
      at += length;
    }
    return std::nullopt;
  };
  const auto moov = find(0, size, "moov");
  if (!moov) return 0;
  const auto mvhd = find(moov->first, moov->second, "mvhd");
  if (!mvhd) return 0;
  const std::string body = ReadRange(in, mvhd->first, 32);
  if (body.size() < 20) return 0;
  uint64_t timescale = 0, duration = 0;
  // Version 1 of the box has 64-bit times, which moves the timescale from 12 to 20 and the
  // duration from 16 to 24.
  if (body[0] == 1 && body.size() >= 32) {
    timescale = Be(body, 20, 4);
    duration = (uint64_t{Be(body, 24, 4)} << 32) | Be(body, 28, 4);
  } else {
    timescale = Be(body, 12, 4);
    duration = Be(body, 16, 4);
  }
  // The duration is in timescale units: 9000 at 600 per second gives 15000 ms.
  return timescale == 0 ? 0 : static_cast<int64_t>(duration * 1000 / timescale);
}

}  // namespace phonesim
