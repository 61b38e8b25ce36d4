/*
 * Keeps three parallel vectors with one element per entry, so ids, dates and thumbnail states can
 * be asked for without parsing the list's text. At parses an entry on first use; from then on its
 * object in read_ answers for it and its has_thumbnail_ flag is no longer looked at. Indexes are
 * not range-checked.
 */
#include "media/manager/media_entries.h"

#include <algorithm>
#include <utility>

#include "foundation/json/json_utility.h"
#include "foundation/utility/thumb_path.h"

MediaEntries::MediaEntries(std::shared_ptr<const std::string> text, std::vector<MediaListSlot> slots, int type,
                           std::wstring thumb_folder)
    : text_(std::move(text)),
      slots_(std::move(slots)),
      read_(slots_.size()),
      has_thumbnail_(slots_.size(), 0),
      music_(type == kMediaMusic),
      thumb_folder_(std::move(thumb_folder)) {}

MediaEntries::MediaEntries(std::list<MediaItemInfo> items) {
  if (!std::is_sorted(items.begin(), items.end(), CSortByDate{})) items.sort(CSortByDate{});
  slots_.reserve(items.size());
  read_.reserve(items.size());
  for (MediaItemInfo& item : items) {
    // Id and date are taken before the item is moved from. text_ stays null here, so each slot
    // needs its read_ entry.
    slots_.push_back(MediaListSlot{item.OrigId, item.DateTaken, 0});
    read_.push_back(std::make_unique<MediaItemInfo>(std::move(item)));
  }
  has_thumbnail_.assign(slots_.size(), 0);
}

MediaEntries::MediaEntries(const MediaEntries& other)
    : text_(other.text_),
      slots_(other.slots_),
      read_(other.read_.size()),
      has_thumbnail_(other.has_thumbnail_),
      music_(other.music_),
      thumb_folder_(other.thumb_folder_) {
  for (std::size_t i = 0; i < read_.size(); ++i) {
    if (other.read_[i]) read_[i] = std::make_unique<MediaItemInfo>(*other.read_[i]);
  }
}

MediaEntries& MediaEntries::operator=(const MediaEntries& other) {
  // The copy is complete before anything is replaced, so a failed allocation leaves this list
  // unchanged.
  if (this != &other) *this = MediaEntries(other);
  return *this;
}

MediaEntries::~MediaEntries() = default;

MediaItemInfo MediaEntries::CopyAt(std::size_t index) const {
  if (read_[index]) return *read_[index];
  MediaItemInfo entry = CJsonUtility::ReadIndexedMedia(*text_, slots_[index], music_);
  if (!music_) entry.ThumbPath = ThumbFilePath(thumb_folder_, entry.OrigId);
  // Carries over a thumbnail noted while the entry was unread.
  entry.HasThumbnail = has_thumbnail_[index] != 0;
  return entry;
}

MediaItemInfo& MediaEntries::At(std::size_t index) {
  if (!read_[index]) read_[index] = std::make_unique<MediaItemInfo>(CopyAt(index));
  return *read_[index];
}

std::wstring MediaEntries::ThumbPathAt(std::size_t index) const {
  if (read_[index]) return read_[index]->ThumbPath;
  return music_ ? std::wstring() : ThumbFilePath(thumb_folder_, slots_[index].id);
}

bool MediaEntries::HasThumbnailAt(std::size_t index) const {
  return read_[index] ? read_[index]->HasThumbnail : has_thumbnail_[index] != 0;
}

void MediaEntries::SetThumbnail(std::size_t index, const std::wstring& path) {
  // The derived path needs only the flag; a different path has to be stored in the entry, which
  // forces a read.
  if (!read_[index] && path == ThumbPathAt(index)) {
    has_thumbnail_[index] = 1;
    return;
  }
  MediaItemInfo& entry = At(index);
  entry.ThumbPath = path;
  entry.HasThumbnail = true;
}

void MediaEntries::Erase(const std::vector<std::size_t>& places) {
  if (places.empty()) return;
  // Each kept entry moves once, however many are erased.
  std::size_t kept = places.front();
  // With places {1, 3} of five entries, 2 moves to 1, 4 moves to 2, and the size becomes 3. Out of
  // order, a place already passed would never match and would block those after it.
  auto doomed = places.begin();
  for (std::size_t i = places.front(); i < slots_.size(); ++i) {
    if (doomed != places.end() && *doomed == i) {
      ++doomed;
      continue;
    }
    slots_[kept] = slots_[i];
    read_[kept] = std::move(read_[i]);
    has_thumbnail_[kept] = has_thumbnail_[i];
    ++kept;
  }
  slots_.resize(kept);
  read_.resize(kept);
  has_thumbnail_.resize(kept);
}
