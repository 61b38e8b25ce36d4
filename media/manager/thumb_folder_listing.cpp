/*
 * Reads a folder's names into a set with one directory scan, then answers file questions from that
 * set and turns to the disk only for a path it does not hold.
 */
#include "media/manager/thumb_folder_listing.h"

#include <utility>

#include "platform/file/file_system.h"
#include "platform/file/file_util.h"

ThumbFolderListing::ThumbFolderListing(std::wstring folder) : folder_(std::move(folder)) {
  if (folder_.empty()) return;
  plat::WIN32_FIND_DATA found;
  const plat::HFIND find = plat::FindFirstFile(folder_ + L"*", &found);
  if (find == plat::INVALID_FIND_HANDLE) return;
  do {
    names_.insert(std::move(found.cFileName));
  } while (plat::FindNextFile(find, &found));
  plat::FindClose(find);
}

bool ThumbFolderListing::Has(const std::wstring& path) const {
  // With folder "t/", the path "t/5.jpg" is looked up as "5.jpg".
  const bool listed = !folder_.empty() && path.size() > folder_.size() && path.compare(0, folder_.size(), folder_) == 0 &&
                      names_.count(path.substr(folder_.size())) != 0;
  // A file not listed may have come since: it is looked for.
  return listed || plat::PathFileExists(path) != plat::FALSE;
}
