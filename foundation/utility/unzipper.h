// CUnzipper: extracts the entries of a zip archive into a folder (minizip underneath).
// Entry names that would leave the target folder are refused.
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
  // needed; the file gets the entry's modification time. 1 on success, else 0.
  plat::BOOL ExtractCurrent(const wchar_t* folder = nullptr);
  // Extracts every entry; goes on past failed entries. 1 when the archive held entries and
  // every one was extracted, else 0.
  plat::BOOL UnzipTo(const wchar_t* folder);

  const std::wstring& default_folder() const { return default_folder_; }

 private:
  void* archive_ = nullptr;
  std::wstring default_folder_;
};
