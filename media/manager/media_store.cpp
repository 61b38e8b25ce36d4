#include "media/manager/media_store.h"

#include <algorithm>
#include <cstdint>

void MediaStore::Replace(std::list<MediaItemInfo> items, int reply_count) {
  items.sort(CSortByDate{});
  std::vector<std::shared_ptr<MediaItemInfo>> entries;
  std::map<plat::INT64, std::shared_ptr<MediaItemInfo>> by_id;
  std::list<std::shared_ptr<MediaItemInfo>> pending;
  entries.reserve(items.size());
  for (MediaItemInfo& item : items) {
    auto entry = std::make_shared<MediaItemInfo>(std::move(item));
    by_id[entry->OrigId] = entry;
    if (!entry->HasThumbnail && !entry->ThumbPath.empty()) pending.push_back(entry);
    entries.push_back(std::move(entry));
  }
  std::lock_guard lock(lock_);
  entries_ = std::move(entries);
  by_id_ = std::move(by_id);
  pending_ = std::move(pending);
  list_complete_ = true;
  reply_count_ = reply_count;
}

void MediaStore::Clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
  by_id_.clear();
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

bool MediaStore::Find(plat::INT64 id, MediaItemInfo* entry) const {
  std::lock_guard lock(lock_);
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  if (entry != nullptr) *entry = *it->second;
  return true;
}

bool MediaStore::Remove(const std::wstring& path) {
  std::lock_guard lock(lock_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&path](const auto& entry) { return entry->DataPath == path; });
  if (it == entries_.end()) return false;
  const std::shared_ptr<MediaItemInfo> entry = *it;
  entries_.erase(it);
  pending_.remove(entry);
  const auto by_id = by_id_.find(entry->OrigId);
  if (by_id != by_id_.end() && by_id->second == entry) by_id_.erase(by_id);
  return true;
}

std::vector<MediaItemInfo> MediaStore::TakePending(std::size_t count) {
  std::lock_guard lock(lock_);
  std::vector<MediaItemInfo> taken;
  while (taken.size() < count && !pending_.empty()) {
    taken.push_back(*pending_.front());
    pending_.pop_front();
  }
  return taken;
}

bool MediaStore::HasPending() const {
  std::lock_guard lock(lock_);
  return !pending_.empty();
}

bool MediaStore::SetThumbnail(int id, const std::wstring& path) {
  std::lock_guard lock(lock_);
  bool found = false;
  // Replies key thumbnails by the id's low 32 bits.
  for (auto& [orig_id, entry] : by_id_) {
    if (static_cast<std::int32_t>(orig_id) != id) continue;
    entry->ThumbPath = path;
    entry->HasThumbnail = true;
    found = true;
  }
  return found;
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
