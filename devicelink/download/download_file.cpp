/*
 * Keeps one write handle to a download's target, so that lengths, cuts and writes act on the
 * opened file rather than on whatever its path names later. Claim and Replace differ only in the
 * disposition given to Open, and the handle closes with the last shared_ptr. CutTo and Write share
 * the handle's one file position, so a cut decides where the next write lands.
 */
#include "devicelink/download/download_file.h"

#include <utility>

#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/thread/thread.h"

std::shared_ptr<CDownloadFile> CDownloadFile::Claim(const std::wstring& path) {
  return Open(path, plat::CREATE_NEW);
}

std::shared_ptr<CDownloadFile> CDownloadFile::Replace(const std::wstring& path) {
  return Open(path, plat::CREATE_ALWAYS);
}

std::shared_ptr<CDownloadFile> CDownloadFile::Open(const std::wstring& path, plat::DWORD disposition) {
  const plat::HANDLE handle =
      plat::CreateFile(path, plat::GENERIC_WRITE, plat::FILE_SHARE_READ, disposition, plat::FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == plat::INVALID_HANDLE_VALUE) return nullptr;
  return std::shared_ptr<CDownloadFile>(new CDownloadFile(path, handle));
}

CDownloadFile::~CDownloadFile() { plat::CloseHandle(handle_); }

bool CDownloadFile::AtPath() const { return plat::IsFileAtPath(handle_, path_) != plat::FALSE; }

std::int64_t CDownloadFile::Length() const {
  plat::INT64 length = 0;
  return plat::GetFileSizeEx(handle_, &length) ? length : -1;
}

bool CDownloadFile::CutTo(std::int64_t length) {
  // The length travels as two 32-bit halves: 5368709120 (0x140000000) gives high 1 and low
  // 0x40000000. SetFilePointer reports the new position the same way, and a mismatch returns
  // before SetEndOfFile could cut elsewhere.
  plat::LONG high = static_cast<plat::LONG>(length >> 32);
  const plat::DWORD low =
      plat::SetFilePointer(handle_, static_cast<plat::LONG>(length & 0xFFFFFFFF), &high, plat::FILE_BEGIN);
  if (((static_cast<std::int64_t>(high) << 32) | low) != length) return false;
  return plat::SetEndOfFile(handle_) != plat::FALSE;
}

bool CDownloadFile::Write(const char* data, std::size_t size) {
  plat::DWORD written = 0;
  return plat::WriteFile(handle_, data, static_cast<plat::DWORD>(size), &written) != plat::FALSE;
}

void CDownloadFile::Remove() {
  if (AtPath()) plat::DeleteFile(path_);
}
