#include "media/manager/media_store.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

void MediaStore::IndexLowIds(std::unique_lock<std::mutex>& lock) const {
  while (!indexed_) {
    LowIdIndex index;
    index.reserve(entries_.Size());
    for (std::size_t i = 0; i < entries_.Size(); ++i) index.emplace_back(static_cast<std::int32_t>(entries_.IdAt(i)), i);
    const std::uint64_t version = version_;
    // Sorted outside the lock: a page fills from the store meanwhile.
    lock.unlock();
    std::stable_sort(index.begin(), index.end(), [](const auto& first, const auto& second) { return first.first < second.first; });
    lock.lock();
    if (version != version_) continue;
    by_low_id_ = std::move(index);
    indexed_ = true;
  }
}

std::pair<MediaStore::LowIdIndex::const_iterator, MediaStore::LowIdIndex::const_iterator> MediaStore::PlacesOfLowId(
    std::int32_t low_id) const {
  return std::equal_range(by_low_id_.begin(), by_low_id_.end(), LowIdIndex::value_type(low_id, 0),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
}

void MediaStore::Replace(MediaEntries entries, int reply_count) {
  // Freed outside the lock: a reply's text may be megabytes.
  LowIdIndex dropped_index;
  std::lock_guard lock(lock_);
  std::swap(entries, entries_);
  std::swap(dropped_index, by_low_id_);
  indexed_ = false;
  pending_from_ = 0;
  ++version_;
  list_complete_ = true;
  reply_count_ = reply_count;
}

void MediaStore::Clear() {
  // Freed outside the lock: a reply's text may be megabytes.
  MediaEntries dropped;
  LowIdIndex dropped_index;
  std::lock_guard lock(lock_);
  std::swap(dropped, entries_);
  std::swap(dropped_index, by_low_id_);
  indexed_ = false;
  pending_from_ = 0;
  ++version_;
  list_complete_ = false;
  reply_count_ = 0;
}

MediaEntries MediaStore::Snapshot() const {
  std::lock_guard lock(lock_);
  return entries_;
}

std::vector<MediaItemInfo> MediaStore::Entries() const {
  const MediaEntries entries = Snapshot();
  std::vector<MediaItemInfo> copies;
  copies.reserve(entries.Size());
  for (std::size_t i = 0; i < entries.Size(); ++i) copies.push_back(entries.CopyAt(i));
  return copies;
}

std::size_t MediaStore::Size() const {
  std::lock_guard lock(lock_);
  return entries_.Size();
}

bool MediaStore::Find(plat::INT64 id, MediaItemInfo* entry) const {
  std::unique_lock lock(lock_);
  IndexLowIds(lock);
  const auto [first, last] = PlacesOfLowId(static_cast<std::int32_t>(id));
  // Ids that differ only above their low 32 bits share a key: the last place with the whole id.
  for (auto it = last; it != first;) {
    const std::size_t place = (--it)->second;
    if (entries_.IdAt(place) != id) continue;
    if (entry != nullptr) *entry = entries_.CopyAt(place);
    return true;
  }
  return false;
}

std::size_t MediaStore::Remove(const std::list<std::wstring>& paths) {
  std::map<std::wstring, int> wanted;
  for (const std::wstring& path : paths) ++wanted[path];
  for (;;) {
    MediaEntries entries;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(lock_);
      entries = entries_;
      version = version_;
    }
    // Every entry's path is read here, outside the lock.
    std::map<std::wstring, int> left = wanted;
    std::vector<std::size_t> doomed;
    for (std::size_t i = 0; i < entries.Size() && doomed.size() < paths.size(); ++i) {
      const auto path = left.find(entries.CopyAt(i).DataPath);
      if (path == left.end() || path->second == 0) continue;
      --path->second;
      doomed.push_back(i);
    }
    std::lock_guard lock(lock_);
    // A reply or another delete came meanwhile: the places found are another list's.
    if (version != version_) continue;
    entries_.Erase(doomed);
    pending_from_ -= static_cast<std::size_t>(std::lower_bound(doomed.begin(), doomed.end(), pending_from_) - doomed.begin());
    // The places after a removed entry move up by one for each removed before them (an index
    // not made yet is made of the entries left).
    std::erase_if(by_low_id_, [&doomed](const auto& key) { return std::binary_search(doomed.begin(), doomed.end(), key.second); });
    for (auto& key : by_low_id_) key.second -= std::lower_bound(doomed.begin(), doomed.end(), key.second) - doomed.begin();
    if (!doomed.empty()) ++version_;
    return doomed.size();
  }
}

std::size_t MediaStore::NextPending(std::size_t index) const {
  while (index < entries_.Size() && (entries_.HasThumbnailAt(index) || entries_.ThumbPathAt(index).empty())) ++index;
  return index;
}

std::vector<MediaItemInfo> MediaStore::TakePending(std::size_t count,
                                                   const std::function<bool(const std::wstring&)>& file_there) {
  std::vector<MediaItemInfo> taken;
  while (taken.size() < count) {
    std::size_t index = 0;
    std::uint64_t version = 0;
    std::wstring thumb;
    {
      std::lock_guard lock(lock_);
      index = NextPending(pending_from_);
      if (index == entries_.Size()) break;
      pending_from_ = index + 1;
      version = version_;
      thumb = entries_.ThumbPathAt(index);
    }
    // Looked for outside the lock: a page fills from the store meanwhile.
    const bool cached = file_there(thumb);
    std::lock_guard lock(lock_);
    // The entry was another list's, or a delete moved it: the tile looks for its file itself.
    if (version != version_) continue;
    if (cached) {
      entries_.SetThumbnail(index, thumb);
    } else {
      taken.push_back(entries_.CopyAt(index));
    }
  }
  return taken;
}

bool MediaStore::HasPending() const {
  std::lock_guard lock(lock_);
  return NextPending(pending_from_) < entries_.Size();
}

bool MediaStore::SetThumbnail(int id, const std::wstring& path) {
  std::unique_lock lock(lock_);
  IndexLowIds(lock);
  const auto [first, last] = PlacesOfLowId(id);
  for (auto it = first; it != last; ++it) entries_.SetThumbnail(it->second, path);
  return first != last;
}

bool MediaStore::ListComplete() const {
  std::lock_guard lock(lock_);
  return list_complete_;
}

void MediaStore::SetListComplete(bool complete) {
  std::lock_guard lock(lock_);
  list_complete_ = complete;
}

int MediaStore::ReplyCount() const {
  std::lock_guard lock(lock_);
  return reply_count_;
}
