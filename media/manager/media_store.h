// The stored media entries of one type: what the last list reply brought, in the order the page
// shows them (newest first), with the entries whose thumbnail file is still missing. One store per
// media type; music uses the same class and never has pending entries.
//
// Threads: "MSGThread" writes (list and thumbnail replies), the page's UI thread reads and removes
// (fills, deletes). Every call takes the store's own lock for a short copy; entries leave the store
// as copies, so a reader never sees an entry change under it.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/records/media_item_info.h"

class MediaStore {
 public:
  MediaStore() = default;
  MediaStore(const MediaStore&) = delete;
  MediaStore& operator=(const MediaStore&) = delete;

  // Replaces every entry with items (sorted newest first); items without a thumbnail file join
  // the pending list in their order. Sets the list-complete flag and the reply count.
  void Replace(std::list<MediaItemInfo> items, int reply_count);
  // Drops every entry; the flag and the reply count go back to 0.
  void Clear();

  // Copies of the entries in display order.
  std::vector<MediaItemInfo> Entries() const;
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // A copy of the entry with this id; false when there is none.
  bool Find(plat::INT64 id, MediaItemInfo* entry) const;
  // Removes the first entry whose phone path equals path exactly; false when none does.
  bool Remove(const std::wstring& path);

  // Takes up to count entries off the front of the pending list (they are not asked for again).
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
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<MediaItemInfo>> entries_;
  std::map<plat::INT64, std::shared_ptr<MediaItemInfo>> by_id_;
  std::list<std::shared_ptr<MediaItemInfo>> pending_;
  bool list_complete_ = false;
  int reply_count_ = 0;
};
