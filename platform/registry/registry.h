// The registry: a file-backed tree with the roots HKLM and HKCU; HKCR is a view of HKLM
// "SOFTWARE\Classes". Key and value names compare without regard to case and keep the
// spelling they were created with. Values REG_SZ (wide text), REG_DWORD and REG_NONE (bytes).
//
// Each root is one text file in $QUIL_REGISTRY, else ~/.config/Dunmerra/registry/. Every
// operation reads the file afresh; every change rewrites it atomically under a lock on the
// folder, so several processes may read and write at once and lose no change.
//
// Data buffers keep the Windows shape: REG_SZ data is an array of wchar_t with its terminator
// and sizes are in bytes; a REG_DWORD is 4 bytes. Results are Windows error codes.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

struct RegKeyTag;
using HKEY = RegKeyTag*;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

// Access rights. Value writes need KEY_SET_VALUE; the WOW64 view flags are accepted and
// change nothing (there is one view here).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key (sub_key null or empty: the key itself); ERROR_FILE_NOT_FOUND when
// it is missing. Close the result with RegCloseKey.
LONG RegOpenKeyEx(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM sam, HKEY* result);

// Opens the key, creating every missing level; disposition (optional) tells which happened.
LONG RegCreateKeyEx(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM sam, HKEY* result,
                    DWORD* disposition);

LONG RegCloseKey(HKEY key);

// Reads a value (name null or empty: the default value). data may be null to learn the size;
// ERROR_MORE_DATA with *size set to what is needed when the buffer is too small. REG_SZ data
// always comes with its terminator.
LONG RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size);

// Writes a value. REG_SZ: the text up to size bytes or its first terminator. REG_DWORD: size 4.
LONG RegSetValueEx(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size);

LONG RegDeleteValue(HKEY key, const wchar_t* name);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKey(HKEY key, const wchar_t* sub_key);

// Deletes sub_key with everything below it; with sub_key null, everything below key (its
// values and sub-keys) and key stays.
LONG RegDeleteTree(HKEY key, const wchar_t* sub_key);

// Shell forms: delete a key with its sub-keys; delete a value of a sub-key.
LONG SHDeleteKey(HKEY key, const wchar_t* sub_key);
LONG SHDeleteValue(HKEY key, const wchar_t* sub_key, const wchar_t* name);

// Enumeration: sub-keys in alphabetical order (ignoring case), values in the order they were
// created. *name_chars: in, the buffer's size in characters with the terminator; out, the
// name's length. ERROR_NO_MORE_ITEMS past the end, ERROR_MORE_DATA for a short buffer.
LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* name_chars);
LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* name_chars, DWORD* type,
                  BYTE* data, DWORD* size);

// Changes are on disk when a write returns; this only checks the handle.
LONG RegFlushKey(HKEY key);

// The folder of the registry's files ($QUIL_REGISTRY, else ~/.config/Dunmerra/registry).
std::wstring GetRegistryFolder();

}  // namespace plat
