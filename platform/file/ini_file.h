// INI files in the shape of GetPrivateProfileString / WritePrivateProfileString. The files are
// UTF-8; section and key names compare without regard to case. Writes rewrite the whole file
// atomically under a lock on its folder, so readers never see half a file and writers in
// several processes lose no update.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

// Copies the value (surrounding blanks and one pair of matching quotes removed), else the
// default, into buffer, cut to size - 1 characters and terminated; returns the characters
// copied. Section and key must be given.
DWORD GetPrivateProfileString(const wchar_t* section, const wchar_t* key,
                              const wchar_t* default_value, wchar_t* buffer, DWORD size,
                              const wchar_t* file);

// The value's leading decimal number; the default when the key is missing; 0 for a value
// that is not a number or is negative.
UINT GetPrivateProfileInt(const wchar_t* section, const wchar_t* key, int default_value,
                          const wchar_t* file);

// Writes key=value into the section, creating the file (its folder must exist), the section
// or the key when missing; a null value deletes the key, a null key the whole section.
// FALSE when the file cannot be written or a name or value would not read back (line breaks,
// '=' in a key, ']' in a section name).
BOOL WritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const wchar_t* file);

}  // namespace plat
