// The product's registry key under HKLM: settings, the debug switch, machine id and version.
#pragma once

inline constexpr wchar_t kProductRegKey[] = L"Software\\Dunmerra";
