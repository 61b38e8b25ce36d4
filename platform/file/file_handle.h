// Open files as kernel handles (CloseHandle ends them), in the shape of CreateFile and the
// calls on its handle that the system makes: read (ReadFile), write, append, size,
// modification time and whole-file locks that another process sees.
#pragma once

#include <ctime>
#include <string_view>

#include "platform/file/read_file.h"
#include "platform/base/win_types.h"

namespace plat {

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x01;
constexpr DWORD FILE_SHARE_WRITE = 0x02;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;

// CreateFile flag: a link at the path is not followed; the open fails instead.
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_END = 2;

constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x01;
constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x02;

constexpr LONG ERROR_LOCK_VIOLATION = 33;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

// The file time of a time_t.
FILETIME TimeToFileTime(std::time_t time);

// CreateFile: opens or creates a file (new files get mode 0666 less the umask); sharing is
// not enforced here. CREATE_NEW never opens what is there, a link included; with
// FILE_FLAG_OPEN_REPARSE_POINT in flags no disposition follows a link (ERROR_ACCESS_DENIED).
// INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE CreateFile(std::wstring_view path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0);

// WriteFile: writes all size bytes at the file position; FALSE when not all were written.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written);

// GetFileSizeEx: the file's size in bytes.
BOOL GetFileSizeEx(HANDLE file, INT64* size);

// SetFilePointer: moves the file position (FILE_BEGIN, FILE_END); the new low 32 bits of the
// position, INVALID_SET_FILE_POINTER on failure.
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);

// SetEndOfFile: the file ends at the file position (shortened or lengthened).
BOOL SetEndOfFile(HANDLE file);

// SetFileTime: the last access and last write times that are given (null: unchanged).
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access,
                 const FILETIME* last_write);

// LockFileEx on the whole file: shared, or exclusive with LOCKFILE_EXCLUSIVE_LOCK. It waits
// for a conflicting lock of another handle or process unless LOCKFILE_FAIL_IMMEDIATELY
// (then ERROR_LOCK_VIOLATION). A handle holds one lock; locking again converts it. The lock
// ends with UnlockFileEx, with the handle, or with the process.
BOOL LockFileEx(HANDLE file, DWORD flags);
BOOL UnlockFileEx(HANDLE file);

// TRUE while path names the very file the handle has open: not a link to it, nor another
// file put in its place since it was opened.
BOOL IsFileAtPath(HANDLE file, std::wstring_view path);

// The descriptor behind a file handle, or -1 (ERROR_INVALID_HANDLE); for this layer's own use.
int FileDescriptor(HANDLE file);

}  // namespace plat
