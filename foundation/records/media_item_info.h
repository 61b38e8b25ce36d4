// One media file of the phone as the agent lists it, plus its PC-side thumbnail.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

// Media types, the same numbers in requests, stores and pages.
constexpr int kMediaCameraPhotos = 0;
constexpr int kMediaPictures = 1;
constexpr int kMediaMusic = 2;
constexpr int kMediaVideo = 3;
constexpr int kMediaTypeCount = 4;

struct MediaItemInfo {
  plat::INT64 OrigId = 0;
  plat::INT64 Size = 0;
  std::wstring DataPath;
  // Milliseconds since 1970.
  plat::INT64 DateTaken = 0;
  plat::INT64 Duration = 0;
  std::wstring MimeType;
  std::wstring Title;
  std::wstring DisplayName;
  // Music only.
  std::wstring Artist;
  std::wstring Album;
  // Pictures and videos only.
  int Orientation = 0;
  int Width = 0;
  int Height = 0;
  plat::INT64 Modified = 0;
  std::wstring ThumbPath;
  // Expected size of the pulled preview, and its local path.
  plat::INT64 PreviewSize = 0;
  std::wstring PreviewPath;
  // Rotation still to apply to the preview.
  int PendingRotation = 0;
  int PullAttempts = 0;
  // The thumbnail file is known to be there; a list leaves it to be looked for when it is needed.
  bool HasThumbnail = false;
};

// Newest first.
struct CSortByDate {
  bool operator()(const MediaItemInfo& first, const MediaItemInfo& second) const {
    return first.DateTaken > second.DateTaken;
  }
};

// The media lists one parse of the agent's list replies fills, by media type.
struct MediaLists {
  std::list<MediaItemInfo> Items[kMediaTypeCount];
  // Number of entries of the last reply of each type.
  int ReplyCount[kMediaTypeCount] = {};
  // Folder of the thumbnail files (ends with '/'); the data folder's "thumb/" when empty.
  std::wstring ThumbFolder;
};

// One entry of a media list reply as a first pass over it finds it: what sorting and grouping
// need, and where its object stands in the reply's text (the rest is read from there when the
// entry is needed).
struct MediaListSlot {
  plat::INT64 id = 0;
  // DateTaken.
  plat::INT64 date = 0;
  std::size_t begin = 0;
};

// The entries of one list reply as slots, newest first, and the number of elements of its "data".
struct MediaListIndex {
  std::vector<MediaListSlot> slots;
  int elements = 0;
  // The services cut the list short (it had more rows or bytes than one list may hold).
  bool partial = false;
};
