// CUnzipper: extracts the entries of a zip archive into a folder (minizip underneath).
// Entry names that would leave the target folder are refused, and the unpacked bytes are
// bounded: an entry past its cap is refused, and the walk ends once the total would pass its
// cap (a small archive can unpack to gigabytes).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

// The current entry as the archive describes it.
struct UnzipEntryInfo {
  std::wstring name;  // '/' separates folders ('\' in the archive is read as '/')
  std::wstring comment;
  plat::DWORD version_made_by = 0;
  plat::DWORD version_needed = 0;
  plat::DWORD flag = 0;
  plat::DWORD compression_method = 0;
  plat::DWORD dos_date = 0;  // DOS date in the high 16 bits, time in the low 16 bits
  plat::DWORD crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  plat::DWORD internal_attributes = 0;
  plat::DWORD external_attributes = 0;
  bool folder = false;
};

// The bounds of one extraction.
struct UnzipLimits {
  std::uint64_t max_entry_bytes = std::uint64_t{64} << 20;
  std::uint64_t max_total_bytes = std::uint64_t{128} << 20;
  int max_entries = 10000;
};

class CUnzipper {
 public:
  CUnzipper() = default;
  virtual ~CUnzipper();
  CUnzipper(const CUnzipper&) = delete;
  CUnzipper& operator=(const CUnzipper&) = delete;

  // Opens an archive (closing any open one); the default folder becomes its path without
  // the extension. 1 on success, else 0.
  plat::BOOL Open(const std::wstring& path);
  void Close();

  // Number of entries; 0 when closed or on error.
  int GetEntryCount();
  bool GotoFirstEntry();
  // False at the end of the archive or on error.
  bool GotoNextEntry();
  plat::BOOL GetCurrentEntryInfo(UnzipEntryInfo* info);

  // Extracts the current entry below folder (null: the default folder), creating folders as
  // needed; the file gets the entry's modification time. 1 on success, else 0 (an entry past
  // a cap leaves no file).
  plat::BOOL ExtractCurrent(const wchar_t* folder = nullptr);
  // Extracts every entry; goes on past failed entries, but stops once the total cap or the
  // entry count cap is passed. 1 when the archive held entries and every one was extracted,
  // else 0.
  plat::BOOL UnzipTo(const wchar_t* folder);

  const std::wstring& default_folder() const { return default_folder_; }
  void SetLimits(const UnzipLimits& limits) { limits_ = limits; }

 private:
  void* archive_ = nullptr;
  std::wstring default_folder_;
  UnzipLimits limits_;
  // Bytes unpacked since UnzipTo began (or since Open, for single extractions).
  std::uint64_t unpacked_ = 0;
  bool over_total_ = false;
};
