// The stored media entries of one type: what the last list reply brought, in the order the page
// shows them (newest first), with a mark of the first entry whose thumbnail file is still to be
// asked for. One store per media type; music uses the same class and never has pending entries.
//
// Threads: "MSGThread" writes (list and thumbnail replies), the page's UI thread reads and removes
// (fills, deletes). Every call takes the store's own lock for a short copy; entries leave the store
// as copies, so a reader never sees an entry change under it.
//
// A phone may hold tens of thousands of photos: the store keeps the reply's text and each entry's
// place in it (MediaEntries), and an entry is read from there when a page or a request needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/records/media_item_info.h"
#include "media/manager/media_entries.h"

class MediaStore {
 public:
  MediaStore() = default;
  MediaStore(const MediaStore&) = delete;
  MediaStore& operator=(const MediaStore&) = delete;

  // Replaces every entry with entries; those not known to have a thumbnail file are pending in
  // their order. Sets the list-complete flag and the reply count.
  void Replace(MediaEntries entries, int reply_count);
  void Replace(std::list<MediaItemInfo> items, int reply_count) {
    Replace(MediaEntries(std::move(items)), reply_count);
  }
  // Drops every entry; the flag and the reply count go back to 0.
  void Clear();

  // A copy of the entries in display order, the ones not read left so.
  MediaEntries Snapshot() const;
  // Copies of the entries in display order, every one read.
  std::vector<MediaItemInfo> Entries() const;
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // A copy of the entry with this id (the last listed, when several have it); false when there is
  // none.
  bool Find(plat::INT64 id, MediaItemInfo* entry) const;
  // For each path, removes the first entry whose phone path equals it exactly (a path named
  // twice, the first two); the number of entries removed. The paths are compared outside the
  // lock.
  std::size_t Remove(const std::list<std::wstring>& paths);
  bool Remove(const std::wstring& path) { return Remove(std::list<std::wstring>{path}) == 1; }

  // Takes up to count pending entries whose thumbnail file is missing, in order (they are not
  // asked for again); the pending entries passed whose file is there are marked as having one.
  // file_there tells, outside the lock, whether a thumbnail file is there.
  std::vector<MediaItemInfo> TakePending(std::size_t count, const std::function<bool(const std::wstring&)>& file_there);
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
  // Entry places by their ids' low 32 bits, which thumbnail replies key entries by (and look-ups
  // find their entry with): sorted by key, the places of one key in list order.
  using LowIdIndex = std::vector<std::pair<std::int32_t, std::size_t>>;
  // Makes the index of the entries when there is none: at the first look-up or thumbnail, not
  // before a list's first screen. Takes the held lock; holds it again on return.
  void IndexLowIds(std::unique_lock<std::mutex>& lock) const;
  // The index's run of places whose ids have these low 32 bits, in list order.
  std::pair<LowIdIndex::const_iterator, LowIdIndex::const_iterator> PlacesOfLowId(std::int32_t low_id) const;

  // The first pending entry at or after index (Size() when there is none).
  std::size_t NextPending(std::size_t index) const;

  mutable std::mutex lock_;
  MediaEntries entries_;
  // Empty until indexed_.
  mutable LowIdIndex by_low_id_;
  mutable bool indexed_ = false;
  // The entries before it are not pending.
  std::size_t pending_from_ = 0;
  // Counts every change of entries_, so work done outside the lock knows it still applies.
  std::uint64_t version_ = 0;
  bool list_complete_ = false;
  int reply_count_ = 0;
};
