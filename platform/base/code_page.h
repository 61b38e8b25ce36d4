// Text conversions. Wide text is std::wstring (UTF-32 here); the "ANSI code page" of this
// platform is UTF-8, defined here once. UTF-16 is used only where bytes are binding
// (shared memory, hashes over UTF-16 code units).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// The code page the system calls "ANSI": UTF-8 on this platform.
constexpr UINT kAnsiCodePage = CP_UTF8;

// The one encoder of wide text (the "ANSI" text of this platform too). Invalid input becomes
// U+FFFD, a lone surrogate included; nothing is dropped silently.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// Decoding that names a code page; CP_ACP and CP_UTF8 both mean UTF-8 here.
std::wstring MultiByteToWide(UINT code_page, std::string_view text);

std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

}  // namespace plat
