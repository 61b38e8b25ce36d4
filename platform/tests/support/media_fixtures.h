// Media files made by test code for the simulated phone and the media pages: pictures with
// EXIF data, songs with ID3v2 tags, videos and PNG files of an exact size. Each function
// returns the file's bytes; write them where the test needs them (for a phone of PhoneSim:
// WritePhoneFile(serial, "fs/sdcard/...", bytes)).
#pragma once

#include <cstddef>
#include <string>

struct JpegFixture {
  unsigned width = 64;
  unsigned height = 48;
  // EXIF DateTimeOriginal and DateTime, "YYYY:MM:DD HH:MM:SS"; empty: no EXIF block.
  std::string date_taken;
  // EXIF orientation tag, 1-8 (6: turn 90 degrees clockwise to show); 0: no tag.
  int orientation = 0;
  // Varies the pixels, so pictures of the same size differ.
  unsigned seed = 0;
};

// A baseline JPEG of width x height pixels; the EXIF block (when asked for) comes first after
// the start marker, in big-endian ("MM") byte order.
std::string MakeJpeg(const JpegFixture& spec);

struct Mp3Fixture {
  // ID3v2.4 text frames TIT2, TPE1 and TALB in UTF-8; an empty text leaves its frame out.
  std::string title;
  std::string artist;
  std::string album;
  // Playing time: whole MPEG-2 layer III frames (mono, 24 kHz, 8 kbit/s, 24 ms and 24 bytes
  // each), rounded up.
  int milliseconds = 1000;
};

// An ID3v2.4 tag followed by silent constant-bitrate MP3 frames.
std::string MakeMp3(const Mp3Fixture& spec);

// An MP4 file ("ftyp", "moov" with an "mvhd" of time scale 1000, "mdat") that plays for
// milliseconds; padding_bytes of data in "mdat" make it as large as a test needs.
std::string MakeMp4(long long milliseconds, std::size_t padding_bytes = 0);

// size bytes that differ with their offset (and with seed): a piece read twice, skipped or put
// in the wrong place changes the file.
std::string OffsetBytes(std::size_t size, unsigned seed = 0);

// The smallest size MakePng can make exactly.
constexpr std::size_t kMinPngBytes = 128;
// A valid 1x1 PNG of exactly bytes bytes (a private ancillary chunk pads it); smaller sizes
// give kMinPngBytes. seed varies the padding's bytes.
std::string MakePng(std::size_t bytes, unsigned seed = 0);
