#include "media/manager/media_store.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/file/file_util.h"

void MediaStore::Replace(std::list<MediaItemInfo> items, int reply_count) {
  if (!std::is_sorted(items.begin(), items.end(), CSortByDate{})) items.sort(CSortByDate{});
  const auto block = std::make_shared<std::list<MediaItemInfo>>(std::move(items));
  std::vector<std::shared_ptr<MediaItemInfo>> entries;
  IdIndex by_id;
  std::deque<std::shared_ptr<MediaItemInfo>> pending;
  entries.reserve(block->size());
  by_id.reserve(block->size());
  for (MediaItemInfo& item : *block) {
    std::shared_ptr<MediaItemInfo> entry(block, &item);
    by_id.emplace_back(item.OrigId, &item);
    if (!item.HasThumbnail && !item.ThumbPath.empty()) pending.push_back(entry);
    entries.push_back(std::move(entry));
  }
  const auto by_key = [](const auto& first, const auto& second) { return first.first < second.first; };
  std::stable_sort(by_id.begin(), by_id.end(), by_key);
  IdIndex by_low_id;
  by_low_id.reserve(by_id.size());
  for (const auto& [id, entry] : by_id) by_low_id.emplace_back(static_cast<std::int32_t>(id), entry);
  // Ids of 0 to 2^31 - 1, the usual ones, are in order already.
  if (!std::is_sorted(by_low_id.begin(), by_low_id.end(), by_key)) std::stable_sort(by_low_id.begin(), by_low_id.end(), by_key);
  std::lock_guard lock(lock_);
  entries_ = std::move(entries);
  by_id_ = std::move(by_id);
  by_low_id_ = std::move(by_low_id);
  pending_ = std::move(pending);
  list_complete_ = true;
  reply_count_ = reply_count;
}

void MediaStore::Clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
  by_id_.clear();
  by_low_id_.clear();
  pending_.clear();
  list_complete_ = false;
  reply_count_ = 0;
}

std::vector<MediaItemInfo> MediaStore::Entries() const {
  std::lock_guard lock(lock_);
  std::vector<MediaItemInfo> copies;
  copies.reserve(entries_.size());
  for (const auto& entry : entries_) copies.push_back(*entry);
  return copies;
}

std::size_t MediaStore::Size() const {
  std::lock_guard lock(lock_);
  return entries_.size();
}

std::pair<MediaStore::IdIndex::const_iterator, MediaStore::IdIndex::const_iterator> MediaStore::WithKey(
    const IdIndex& index, plat::INT64 key) {
  return std::equal_range(index.cbegin(), index.cend(), IdIndex::value_type(key, nullptr),
                          [](const auto& first, const auto& second) { return first.first < second.first; });
}

bool MediaStore::Find(plat::INT64 id, MediaItemInfo* entry) const {
  std::lock_guard lock(lock_);
  const auto [first, last] = WithKey(by_id_, id);
  if (first == last) return false;
  if (entry != nullptr) *entry = *std::prev(last)->second;
  return true;
}

bool MediaStore::Remove(const std::wstring& path) {
  std::lock_guard lock(lock_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&path](const auto& entry) { return entry->DataPath == path; });
  if (it == entries_.end()) return false;
  const std::shared_ptr<MediaItemInfo> entry = *it;
  entries_.erase(it);
  pending_.erase(std::remove(pending_.begin(), pending_.end(), entry), pending_.end());
  for (auto [index, key] : {std::pair(&by_id_, entry->OrigId),
                            std::pair(&by_low_id_, plat::INT64{static_cast<std::int32_t>(entry->OrigId)})}) {
    const auto [first, last] = WithKey(*index, key);
    const auto listed = std::find_if(first, last, [&entry](const auto& id) { return id.second == entry.get(); });
    if (listed != last) index->erase(listed);
  }
  return true;
}

std::vector<MediaItemInfo> MediaStore::TakePending(std::size_t count) {
  std::vector<MediaItemInfo> taken;
  while (taken.size() < count) {
    std::shared_ptr<MediaItemInfo> entry;
    std::wstring thumb;
    {
      std::lock_guard lock(lock_);
      if (pending_.empty()) break;
      entry = std::move(pending_.front());
      pending_.pop_front();
      thumb = entry->ThumbPath;
    }
    // Looked for outside the lock: a page fills from the store meanwhile.
    const bool cached = plat::PathFileExists(thumb) != plat::FALSE;
    std::lock_guard lock(lock_);
    if (cached) {
      entry->HasThumbnail = true;
    } else {
      taken.push_back(*entry);
    }
  }
  return taken;
}

bool MediaStore::HasPending() const {
  std::lock_guard lock(lock_);
  return !pending_.empty();
}

bool MediaStore::SetThumbnail(int id, const std::wstring& path) {
  std::lock_guard lock(lock_);
  const auto [first, last] = WithKey(by_low_id_, id);
  for (auto it = first; it != last; ++it) {
    it->second->ThumbPath = path;
    it->second->HasThumbnail = true;
  }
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
