// The files of a phone's thumbnail folder as one listing found them: the thumbnail chain asks it,
// not the disk, whether each of thousands of entries has its file.
#pragma once

#include <string>
#include <unordered_set>

class ThumbFolderListing {
 public:
  // Knows nothing: every path is looked for on disk.
  ThumbFolderListing() = default;
  // Lists folder (ending with '/'); a folder that cannot be listed holds nothing.
  explicit ThumbFolderListing(std::wstring folder);

  // Whether the file is there: a file the listing found is taken as there, any other is looked
  // for on disk (it may have come since).
  bool Has(const std::wstring& path) const;

 private:
  std::wstring folder_;
  std::unordered_set<std::wstring> names_;
};
