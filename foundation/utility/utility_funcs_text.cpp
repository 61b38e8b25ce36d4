#include <cstring>

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

bool IsScalar(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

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

char* CUtilityFuncs::WideToMultiByte(const wchar_t* text, int buffer_size, plat::UINT code_page,
                                     char* buffer) {
  if (buffer == nullptr || buffer_size <= 0) return nullptr;
  buffer[0] = '\0';
  if (text == nullptr) return nullptr;
  const std::string converted = plat::WideToMultiByte(code_page, text);
  if (converted.size() >= static_cast<size_t>(buffer_size)) return nullptr;
  std::memcpy(buffer, converted.c_str(), converted.size() + 1);
  return buffer;
}

std::wstring UTF8ToWString(std::string_view text) { return plat::Utf8ToWide(text); }

std::string WStringToAnsi(std::wstring_view text) {
  std::wstring mappable(text);
  for (wchar_t& c : mappable) {
    if (!IsScalar(c)) c = L' ';
  }
  return plat::WideToMultiByte(plat::CP_ACP, mappable);
}

std::wstring AnsiToWString(std::string_view text) {
  return plat::Utf8ToWide(plat::WideToUtf8(plat::MultiByteToWide(plat::CP_ACP, text)));
}

std::string UTF8ToAnsiString(std::string_view text) { return WStringToAnsi(plat::Utf8ToWide(text)); }

std::string AnsiToUTF8String(std::string_view text) {
  return plat::WideToUtf8(plat::MultiByteToWide(plat::CP_ACP, text));
}

int UTF8ToWideAlloc(std::string_view text, std::unique_ptr<wchar_t[]>* out) {
  return CopyToNewBuffer<wchar_t>(UTF8ToWString(text), out);
}

int WideToAnsiAlloc(std::wstring_view text, std::unique_ptr<char[]>* out) {
  return CopyToNewBuffer<char>(WStringToAnsi(text), out);
}

int AnsiToUTF8Alloc(std::string_view text, std::unique_ptr<char[]>* out) {
  const std::string utf8 = AnsiToUTF8String(text);
  return CopyToNewBuffer<char>(utf8, out) ? static_cast<int>(utf8.size()) : 0;
}

int CUtilityFuncs::FindLastChar(const std::string& text, char ch) {
  const auto position = text.rfind(ch);
  return position == std::string::npos ? -1 : static_cast<int>(position);
}

namespace {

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

void CUtilityFuncs::SplitString(std::vector<std::string>* pieces, const std::string& text,
                                const std::string& delimiters) {
  if (!pieces) return;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) pieces->push_back(text.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}
