// The stored media entries of one type: what the last list reply brought, in the order the page
// shows them (newest first), with the entries whose thumbnail file is still missing. One store per
// media type; music uses the same class and never has pending entries.
//
// Threads: "MSGThread" writes (list and thumbnail replies), the page's UI thread reads and removes
// (fills, deletes). Every call takes the store's own lock for a short copy; entries leave the store
// as copies, so a reader never sees an entry change under it.
//
// A phone may hold tens of thousands of photos: the entries stay in the nodes the list reply was
// parsed into (one block, shared), and the ids are one sorted array, so a reply costs no memory
// per entry beyond what its parse took.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/records/media_item_info.h"

class MediaStore {
 public:
  MediaStore() = default;
  MediaStore(const MediaStore&) = delete;
  MediaStore& operator=(const MediaStore&) = delete;

  // Replaces every entry with items (sorted newest first); items not known to have a thumbnail
  // file join the pending list in their order. Sets the list-complete flag and the reply count.
  void Replace(std::list<MediaItemInfo> items, int reply_count);
  // Drops every entry; the flag and the reply count go back to 0.
  void Clear();

  // Copies of the entries in display order.
  std::vector<MediaItemInfo> Entries() const;
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // A copy of the entry with this id (the last listed, when several have it); false when there is
  // none.
  bool Find(plat::INT64 id, MediaItemInfo* entry) const;
  // Removes the first entry whose phone path equals path exactly; false when none does.
  bool Remove(const std::wstring& path);

  // Takes up to count entries whose thumbnail file is missing off the front of the pending list
  // (they are not asked for again); the entries passed whose file is there are marked as having
  // one.
  std::vector<MediaItemInfo> TakePending(std::size_t count);
  bool HasPending() const;
  // A thumbnail file arrived for id (the low 32 bits of an entry's id, as the reply keys it):
  // the entry's thumbnail path is set and it is marked as having one. False when no entry has it.
  bool SetThumbnail(int id, const std::wstring& path);

  // Set by Replace; cleared when the manager reports the end of thumbnail loading.
  bool ListComplete() const;
  void SetListComplete(bool complete);
  // Entries of the last list reply.
  int ReplyCount() const;

 private:
  using IdIndex = std::vector<std::pair<plat::INT64, MediaItemInfo*>>;
  // The entries of index with this key, in list order.
  static std::pair<IdIndex::const_iterator, IdIndex::const_iterator> WithKey(const IdIndex& index, plat::INT64 key);

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<MediaItemInfo>> entries_;
  // Every entry's id, sorted by id (entries of one id in list order).
  IdIndex by_id_;
  // The same by the ids' low 32 bits, which thumbnail replies key entries by.
  IdIndex by_low_id_;
  std::deque<std::shared_ptr<MediaItemInfo>> pending_;
  bool list_complete_ = false;
  int reply_count_ = 0;
};
