// Text and number conversions, regular-expression matching, MD5 and Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// ANSI C text to wide text; null or empty input gives "".
std::wstring CharToWString(const char* text);

// Decimal text of a signed integer.
std::string Int64ToString(std::int64_t value);
// A 64-bit task id from decimal text, read one way at every step: the signed text of an id
// ("-1") and the unsigned text of the same 64 bits ("18446744073709551615") give the same id.
// 0 for anything else (signs, blanks or other characters, values outside both ranges).
std::int64_t ParseTaskId(std::string_view text);
std::string IntToString(int value);
// The same text in a new NUL-terminated array.
std::unique_ptr<char[]> Int64ToNewCharArray(std::int64_t value);
std::unique_ptr<char[]> IntToNewCharArray(int value);

// "<done><unit>/<total><unit>" with the sizes of CUtilityFuncs::FormatFileSize, e.g. "1.5MB/10.2MB".
std::wstring FormatSizeProgress(std::int64_t total, std::int64_t done);

// True when the pattern matches the whole text; false for no match or a bad pattern.
bool RegexMatch(const std::string& text, const std::string& pattern);

// MD5 of text as lowercase hex into out; out is left as it is on failure.
void Md5Hex(const std::string& text, std::string& out);

// Appends the bytes that the Base64 text encodes to out (line breaks allowed); false when the
// text is not Base64.
bool Base64Decode(const std::string& text, std::string& out);
// Appends the Base64 text of the bytes (with padding, without line breaks) to out.
void Base64Append(const void* bytes, std::size_t length, std::string& out);
