// The entries of one media list in display order (newest first), each read from the list's
// reply text the first time it is needed: a phone's 20,000 photos cost their sort and their
// months until a tile, a look-up or a delete needs more of them. A list may also be made of
// entries read already.
//
// Not thread-safe: the store and each page hold a list of their own (a copy shares the text and
// copies the entries read).
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/records/media_item_info.h"

class MediaEntries {
 public:
  MediaEntries() = default;
  // The slots an index of text found; the entries of a type other than music get their
  // thumbnail file in thumb_folder.
  MediaEntries(std::shared_ptr<const std::string> text, std::vector<MediaListSlot> slots, int type,
               std::wstring thumb_folder);
  // Entries read already, sorted newest first (entries of one date keep their order).
  explicit MediaEntries(std::list<MediaItemInfo> items);
  MediaEntries(const MediaEntries& other);
  MediaEntries& operator=(const MediaEntries& other);
  MediaEntries(MediaEntries&&) noexcept = default;
  MediaEntries& operator=(MediaEntries&&) noexcept = default;
  ~MediaEntries();

  std::size_t Size() const { return slots_.size(); }
  bool Empty() const { return slots_.empty(); }
  plat::INT64 IdAt(std::size_t index) const { return slots_[index].id; }
  plat::INT64 DateAt(std::size_t index) const { return slots_[index].date; }

  // The entry at index, read at the first call; it keeps its address until it is erased.
  MediaItemInfo& At(std::size_t index);
  // A copy of the entry at index, read or not (reading it leaves the list as it is).
  MediaItemInfo CopyAt(std::size_t index) const;
  // The thumbnail file the entry at index has until an answer names another one.
  std::wstring ThumbPathAt(std::size_t index) const;
  bool HasThumbnailAt(std::size_t index) const;
  // The thumbnail file of the entry at index is there, at path.
  void SetThumbnail(std::size_t index, const std::wstring& path);
  // Erases the entries at these places (ascending, each once) in one pass.
  void Erase(const std::vector<std::size_t>& places);

 private:
  std::shared_ptr<const std::string> text_;
  std::vector<MediaListSlot> slots_;
  // The entries read, by index (null for those not read yet).
  std::vector<std::unique_ptr<MediaItemInfo>> read_;
  // For the entries not read: their thumbnail file is known to be there.
  std::vector<char> has_thumbnail_;
  bool music_ = false;
  std::wstring thumb_folder_;
};
