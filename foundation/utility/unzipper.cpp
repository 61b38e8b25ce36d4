/*
 * Unpacks zip archives through minizip, whose handle keeps a current entry that the Goto methods
 * move and the info and extract methods read. UnzipTo walks the entries and hands each to
 * ExtractCurrent, which checks the name, makes the folders, works out a byte budget and lets
 * CopyEntry write the file. The running total unpacked_ is shared between extractions, and
 * over_total_ tells the walk that the total cap, not just one entry's cap, was hit. Open must
 * succeed first; without an archive the methods report failure or zero.
 */
#include "foundation/utility/unzipper.h"

#include <unzip.h>

#include <ctime>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/base/local_time.h"
#include "platform/thread/thread.h"

namespace {

constexpr size_t kCopyBlock = 2048;
constexpr plat::DWORD kDirectoryAttribute = 0x10;

// The header holds the handle as void*, so unzipper.h needs no minizip include; each minizip call
// casts it back here.
unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

// The entry name as a path below the target folder, or empty when it would leave it
// (absolute, "..", control characters) or names nothing.
std::wstring SafeRelativeName(const std::wstring& name) {
  // Rebuilds the name part by part, dropping empty and "." parts: "a//./b/" gives "a/b". One bad
  // part refuses the whole name instead of being skipped.
  std::wstring relative;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find(L'/', start);
    const std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part.empty()) {
      // Only an empty first part followed by a slash means an absolute name; later empty parts
      // come from doubled or trailing slashes.
      if (start == 0 && end != std::wstring::npos) return L"";  // absolute
    } else if (part == L"..") {
      return L"";
    } else if (part != L".") {
      for (wchar_t c : part) {
        if (c < 0x20 || c == 0x7F) return L"";
      }
      if (!relative.empty()) relative += L'/';
      relative += part;
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return relative;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'/') return folder + name;
  return folder + L'/' + name;
}

// The DOS date and time of an entry (local time) as a file time; false when invalid.
bool DosTimeToFileTime(plat::DWORD dos_date, plat::FILETIME* file_time) {
  // 0x5A2F6B4A splits into date 0x5A2F (year 45 + 1980, month 1, day 15) and time 0x6B4A (13 h, 26
  // min, 10 * 2 s), so 2025-01-15 13:26:20.
  const plat::DWORD date = dos_date >> 16;
  const plat::DWORD time = dos_date & 0xFFFF;
  std::tm local{};
  local.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
  local.tm_mon = static_cast<int>(((date >> 5) & 0x0F)) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>((time & 0x1F) * 2);
  // The bit fields can hold more than a calendar allows: a month of 0 becomes -1, and the seconds
  // field reaches 62.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59) {
    return false;
  }
  const std::time_t seconds = plat::MakeLocalTime(local);
  if (seconds == static_cast<std::time_t>(-1)) return false;
  *file_time = plat::TimeToFileTime(seconds);
  return true;
}

// Copies the open entry into path and gives it the entry's time; false on a read, write or
// CRC error, or when the entry would unpack to more than budget bytes (*over is set then).
bool CopyEntry(unzFile archive, const std::wstring& path, plat::DWORD dos_date,
               std::uint64_t budget, std::uint64_t* unpacked, bool* over) {
  const plat::HANDLE file =
      plat::CreateFile(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS);
  if (file == plat::INVALID_HANDLE_VALUE) {
    // The caller has already opened the entry, so each way out of this function has to close it.
    unzCloseCurrentFile(archive);
    return false;
  }
  std::vector<char> block(kCopyBlock);
  int read = 0;
  bool written = true;
  while (written &&
         (read = unzReadCurrentFile(archive, block.data(), static_cast<unsigned>(block.size()))) > 0) {
    // Tested before the write, so the file never grows past the budget. With a budget of 3000, the
    // first 2048 bytes are written and a second full block, making 4096, stops the copy.
    if (*unpacked + static_cast<std::uint64_t>(read) > budget) {
      *over = true;
      break;
    }
    written = plat::WriteFile(file, block.data(), static_cast<plat::DWORD>(read), nullptr) != 0;
    *unpacked += static_cast<std::uint64_t>(read);
  }
  if (*over) {
    plat::CloseHandle(file);
    unzCloseCurrentFile(archive);
    return false;
  }
  plat::FILETIME modified;
  // Set after the last write, since a later write would move the modification time again. An
  // invalid date leaves the file's own time and does not fail the copy.
  if (written && DosTimeToFileTime(dos_date, &modified)) {
    plat::SetFileTime(file, nullptr, nullptr, &modified);
  }
  plat::CloseHandle(file);
  // Minizip reports a CRC mismatch on closing, once all the data was read, so this result counts
  // as much as the reads do.
  const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
  return read == 0 && written && closed;
}

// The path without the extension of its file name ("/a/b.zip" -> "/a/b").
std::wstring WithoutExtension(const std::wstring& path) {
  // Without a slash, npos + 1 wraps to 0, the start of the name. The dot must lie beyond the
  // name's first character, so "/a.b/c" and "/a/.zip" stay whole.
  const size_t name = path.rfind(L'/') + 1;
  const size_t dot = path.rfind(L'.');
  return dot != std::wstring::npos && dot > name ? path.substr(0, dot) : path;
}

}  // namespace

CUnzipper::~CUnzipper() {
  Close();
  default_folder_.clear();
}

// A failed open leaves the object closed but keeps the earlier default folder, which is replaced
// only on success.
plat::BOOL CUnzipper::Open(const std::wstring& path) {
  Close();
  if (path.empty()) return plat::FALSE;
  const std::wstring full = plat::GetFullPathName(path);
  archive_ = unzOpen64(plat::WideToUtf8(full).c_str());
  if (!archive_) return plat::FALSE;
  default_folder_ = WithoutExtension(full);
  unpacked_ = 0;
  over_total_ = false;
  return plat::TRUE;
}

void CUnzipper::Close() {
  if (archive_) unzClose(Archive(archive_));
  // Null is the closed state that the other methods test, and it makes a second Close harmless.
  archive_ = nullptr;
}

int CUnzipper::GetEntryCount() {
  if (!archive_) return 0;
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(Archive(archive_), &info) != UNZ_OK) return 0;
  return static_cast<int>(info.number_entry);
}

bool CUnzipper::GotoFirstEntry() { return archive_ && unzGoToFirstFile(Archive(archive_)) == UNZ_OK; }

bool CUnzipper::GotoNextEntry() { return archive_ && unzGoToNextFile(Archive(archive_)) == UNZ_OK; }

plat::BOOL CUnzipper::GetCurrentEntryInfo(UnzipEntryInfo* info) {
  if (!info) return plat::FALSE;
  *info = UnzipEntryInfo();
  if (!archive_) return plat::FALSE;
  unz_file_info64 raw{};
  // The first call only learns the lengths of the name and comment; the second fills buffers of
  // that size plus a NUL.
  if (unzGetCurrentFileInfo64(Archive(archive_), &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return plat::FALSE;
  }
  std::vector<char> name(raw.size_filename + 1);
  std::vector<char> comment(raw.size_file_comment + 1);
  if (unzGetCurrentFileInfo64(Archive(archive_), &raw, name.data(), name.size(), nullptr, 0,
                              comment.data(), comment.size()) != UNZ_OK) {
    return plat::FALSE;
  }
  info->name = plat::MultiByteToWide(plat::CP_ACP, std::string_view(name.data(), raw.size_filename));
  // Must happen before the name is checked, as SafeRelativeName cuts at '/' only and would take
  // "..\x" for one plain part.
  for (wchar_t& c : info->name) {
    if (c == L'\\') c = L'/';
  }
  info->comment =
      plat::MultiByteToWide(plat::CP_ACP, std::string_view(comment.data(), raw.size_file_comment));
  info->version_made_by = static_cast<plat::DWORD>(raw.version);
  info->version_needed = static_cast<plat::DWORD>(raw.version_needed);
  info->flag = static_cast<plat::DWORD>(raw.flag);
  info->compression_method = static_cast<plat::DWORD>(raw.compression_method);
  info->dos_date = static_cast<plat::DWORD>(raw.dosDate);
  info->crc = static_cast<plat::DWORD>(raw.crc);
  info->compressed_size = raw.compressed_size;
  info->uncompressed_size = raw.uncompressed_size;
  info->internal_attributes = static_cast<plat::DWORD>(raw.internal_fa);
  info->external_attributes = static_cast<plat::DWORD>(raw.external_fa);
  // Either sign is enough: the directory attribute bit or a trailing slash in the name.
  info->folder = (info->external_attributes & kDirectoryAttribute) != 0 ||
                 (!info->name.empty() && info->name.back() == L'/');
  return plat::TRUE;
}

plat::BOOL CUnzipper::ExtractCurrent(const wchar_t* folder) {
  if (!archive_) return plat::FALSE;
  // Only null selects the default folder; an empty text is passed on, and CreateFolderTree refuses
  // it.
  const std::wstring target_folder = folder ? std::wstring(folder) : default_folder_;
  if (!CreateFolderTree(target_folder)) return plat::FALSE;

  UnzipEntryInfo info;
  if (!GetCurrentEntryInfo(&info)) return plat::FALSE;
  const std::wstring relative = SafeRelativeName(info.name);
  if (relative.empty()) {
    TraceLog("CUnzipper::ExtractCurrent refused entry [%s]", plat::WideToUtf8(info.name).c_str());
    return plat::FALSE;
  }
  const std::wstring target = JoinPath(target_folder, relative);
  if (info.folder) return CreateFolderTree(target) ? plat::TRUE : plat::FALSE;

  // An archive may list a file without listing its folders, so the parents are made here. A slash
  // at position 0 is the root, which needs no creating.
  const size_t slash = target.rfind(L'/');
  if (slash != std::wstring::npos && slash > 0 && !CreateFolderTree(target.substr(0, slash))) {
    return plat::FALSE;
  }
  // The entry's budget: its own cap, and what is left of the total.
  const std::uint64_t left = limits_.max_total_bytes > unpacked_ ? limits_.max_total_bytes - unpacked_ : 0;
  // Tells which cap binds. With caps of 64 and 128 MiB and 100 already unpacked, 28 are left, so a
  // 30 MiB entry breaks the total and ends the walk. With 10 unpacked, a 70 MiB entry breaks only
  // its own cap and the walk goes on.
  const bool entry_capped = limits_.max_entry_bytes < left;
  const std::uint64_t budget = entry_capped ? limits_.max_entry_bytes : left;
  // Refuses by the declared size before a file is created; CopyEntry still counts the real bytes,
  // as the declared size may be too low.
  if (info.uncompressed_size > budget) {
    TraceLog("CUnzipper::ExtractCurrent entry too large [%s]", plat::WideToUtf8(info.name).c_str());
    if (!entry_capped) over_total_ = true;
    return plat::FALSE;
  }
  if (unzOpenCurrentFile(Archive(archive_)) != UNZ_OK) return plat::FALSE;
  std::uint64_t unpacked = 0;
  bool over = false;
  const bool copied = CopyEntry(Archive(archive_), target, info.dos_date, budget, &unpacked, &over);
  // Bytes of a failed entry count towards the total too, so failing entries cannot unpack without
  // bound.
  unpacked_ += unpacked;
  if (!copied) {
    plat::DeleteFile(target);
    if (over) {
      TraceLog("CUnzipper::ExtractCurrent entry too large [%s]", plat::WideToUtf8(info.name).c_str());
      if (!entry_capped) over_total_ = true;
    }
    return plat::FALSE;
  }
  return plat::TRUE;
}

plat::BOOL CUnzipper::UnzipTo(const wchar_t* folder) {
  if (!archive_ || !folder || !CreateFolderTree(folder)) return plat::FALSE;
  if (GetEntryCount() == 0 || !GotoFirstEntry()) return plat::FALSE;
  unpacked_ = 0;
  over_total_ = false;
  bool all_extracted = true;
  int status = UNZ_OK;
  int entries = 0;
  do {
    // Counted before extracting: with a limit of 10000, the 10001st entry ends the walk, and the
    // files already written stay.
    if (++entries > limits_.max_entries) return plat::FALSE;
    if (!ExtractCurrent(folder)) all_extracted = false;
    if (over_total_) return plat::FALSE;
    // Calls minizip directly because GotoNextEntry returns false both for the end of the list and
    // for an error, and the result below must tell them apart.
    status = unzGoToNextFile(Archive(archive_));
  } while (status == UNZ_OK);
  return all_extracted && status == UNZ_END_OF_LIST_OF_FILE ? plat::TRUE : plat::FALSE;
}
