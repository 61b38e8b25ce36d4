// The phone's media store as the agent reads it: the media files under /sdcard, scanned afresh
// on every request (so deletes and imports show in the next list), by type:
//   0 camera photos   pictures (jpg, jpeg, png, gif, bmp, webp) under /sdcard/DCIM/
//   1 pictures        pictures anywhere else under /sdcard
//   2 music           mp3, m4a, aac, ogg, flac, wav, amr
//   3 video           mp4, 3gp, mkv, mov, webm, avi
// A file's id is a hash of its phone path (stable while the file stays); lists are in id
// order, so a list can be paged by id while files come and go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/phonesim/phone_state.h"

namespace phonesim {

struct MediaFile {
  int64_t id = 0;
  std::string phone_path;
  std::string host_path;
};

// The media files of one type (0-3), in ascending id order; empty for other types.
std::vector<MediaFile> ListMediaFiles(const Phone& phone, int type);

// The agent's getmedia answer: the rows of type whose id is begid or more, at most rownum of
// them, with "total" = every file of the type, and "beginId"/"endId" the first and last row's ids.
std::string MediaListReply(const Phone& phone, int type, int64_t begid, int rownum);

// The JPEG thumbnail of a picture (longer side at most 256 pixels); a fixed grey picture for a
// video; empty when the picture cannot be read.
std::string MakeThumbnail(const std::string& host_path, bool video);

}  // namespace phonesim
