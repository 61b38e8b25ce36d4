// The media manager's requests to the services program and the replies it reads, as bytes:
// tagged messages with the length header.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/records/media_item_info.h"

// 0x7C02: tag 3 = 38, tag 15 = type (4 bytes big-endian), tag 41 = stamp.
std::string BuildListRequest(int type, const std::string& stamp);
// 0x7C03: tag 3 = 16, tag 15 = type, tag 40 = the getthumblst command of the entries, tag 41 =
// stamp.
std::string BuildThumbRequest(int type, const std::vector<MediaItemInfo>& entries, const std::string& stamp);
// The agent's getthumblst command: the ids, orientations and phone paths of the entries (paths
// escaped as JSON strings).
std::string BuildThumbCommand(int type, const std::vector<MediaItemInfo>& entries);

struct MediaListReply {
  int result = -1;  // tag 14
  int type = -1;    // tag 15
  std::string json;   // tag 13
  std::string stamp;  // tag 41
};
MediaListReply ParseListReply(const unsigned char* buffer, plat::DWORD length);

struct MediaThumbReply {
  int result = -1;
  int type = -1;
  std::string stamp;
  // tag 39: media id (low 32 bits) -> thumbnail path.
  std::map<int, std::wstring> thumbs;
};
MediaThumbReply ParseThumbReply(const unsigned char* buffer, plat::DWORD length);

// A wide text as a JSON string literal in UTF-8, quotes included: quotes, backslashes and
// control characters escaped.
std::string JsonQuoted(const std::wstring& text);
