// CUtilityFuncs: conversions between wide text, UTF-8 and the ANSI code page.
#include <cstring>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

// Hands the caller a new buffer with a terminating zero and returns 1. For empty text or a null
// out it returns 0, and an earlier buffer in out stays in place.
template <typename Char>
int CopyToNewBuffer(std::basic_string_view<Char> text, std::unique_ptr<Char[]>* out) {
  if (text.empty() || !out) return 0;
  auto buffer = std::make_unique<Char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.data(), text.size() * sizeof(Char));
  buffer[text.size()] = Char();
  *out = std::move(buffer);
  return 1;
}

}  // namespace

std::wstring UTF8ToWString(std::string_view text) { return plat::Utf8ToWide(text); }

std::wstring AnsiToWString(std::string_view text) {
  return plat::Utf8ToWide(plat::WideToUtf8(plat::MultiByteToWide(plat::CP_ACP, text)));
}

// The result is UTF-8: the text is decoded and encoded again, and the ANSI code page plays no
// part.
std::string UTF8ToAnsiString(std::string_view text) { return plat::WideToUtf8(plat::Utf8ToWide(text)); }

std::string AnsiToUTF8String(std::string_view text) {
  return plat::WideToUtf8(plat::MultiByteToWide(plat::CP_ACP, text));
}

// Returns 1 or 0, not a length. The temporary wide string lives until the call returns, so the
// view of it stays valid during the copy.
int UTF8ToWideAlloc(std::string_view text, std::unique_ptr<wchar_t[]>* out) {
  return CopyToNewBuffer<wchar_t>(UTF8ToWString(text), out);
}

// Unlike UTF8ToWideAlloc this returns the length in bytes without the terminating zero, so "abc"
// gives 3; 0 means that no buffer was made.
int AnsiToUTF8Alloc(std::string_view text, std::unique_ptr<char[]>* out) {
  const std::string utf8 = AnsiToUTF8String(text);
  return CopyToNewBuffer<char>(utf8, out) ? static_cast<int>(utf8.size()) : 0;
}

int CUtilityFuncs::FindLastChar(const std::string& text, char ch) {
  const auto position = text.rfind(ch);
  return position == std::string::npos ? -1 : static_cast<int>(position);
}

namespace {

// Text without the separator gives an empty name, not the whole text: "a/b.txt" gives "b.txt",
// while "b.txt" and "a/" give "".
void NameAfterLast(const std::string& text, char separator, std::string* name) {
  if (!name) return;
  const int position = CUtilityFuncs::FindLastChar(text, separator);
  *name = position < 0 ? std::string() : text.substr(static_cast<size_t>(position) + 1);
}

}  // namespace

// PC paths: the native separator '/' stands where the system writes a backslash.
void CUtilityFuncs::GetFileNameAfterBackslash(const std::string& text, std::string* name) {
  NameAfterLast(text, '/', name);
}

void CUtilityFuncs::GetFileNameAfterSlash(const std::string& text, std::string* name) {
  NameAfterLast(text, '/', name);
}

// Appends to the pieces already there. Each character of delimiters separates on its own and empty
// pieces are dropped: "a,,b;" split at ",;" adds "a" and "b". With no delimiters the whole text is
// one piece.
void CUtilityFuncs::SplitString(std::vector<std::string>* pieces, const std::string& text,
                                const std::string& delimiters) {
  if (!pieces) return;
  size_t start = 0;
  // After a trailing delimiter start equals the size; that last pass finds nothing and ends the
  // loop.
  while (start <= text.size()) {
    const size_t end = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) pieces->push_back(text.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}
