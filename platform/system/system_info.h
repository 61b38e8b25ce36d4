// Facts about the machine and the user's session that the system reports.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

// Primary language ids (the low 10 bits of a Windows LANGID).
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_CHINESE = 0x04;
constexpr WORD LANG_ENGLISH = 0x09;

// 64 on a 64-bit operating system, else 32.
int GetNativeSystemBits();

// The primary language of the session's locale (LC_ALL, LC_MESSAGES, LANG): Chinese, English,
// or LANG_NEUTRAL for any other.
WORD GetSystemDefaultPrimaryLangID();

}  // namespace plat
