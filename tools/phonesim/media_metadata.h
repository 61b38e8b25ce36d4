// What the phone's media scanner reads from a file's own bytes: a picture's pixel size, EXIF
// date and orientation; a song's ID3v2 title, artist and album and its playing time from the
// MP3 frames; a video's playing time from the MP4 "mvhd" box. Every read is bounded and a
// malformed file gives what could be read (zeros and empty texts otherwise).
#pragma once

#include <cstdint>
#include <string>

namespace phonesim {

struct PictureInfo {
  int width = 0;
  int height = 0;
  // Degrees clockwise from the EXIF orientation (1: 0, 6: 90, 3: 180, 8: 270).
  int orientation = 0;
  // Milliseconds since 1970 of the EXIF DateTimeOriginal (else DateTime), taken as UTC; 0: none.
  int64_t date_taken = 0;
};

struct SongInfo {
  std::string title;
  std::string artist;
  std::string album;
  int64_t duration_ms = 0;
};

// JPEG (EXIF, SOF) and PNG (IHDR); other formats give zeros.
PictureInfo ReadPictureInfo(const std::string& host_path);
SongInfo ReadSongInfo(const std::string& host_path);
// Playing time of an MP4/3GP/MOV file; 0 when there is no "moov"/"mvhd".
int64_t ReadVideoDuration(const std::string& host_path);

}  // namespace phonesim
