/*
 * Reads and changes values in INI text files. A read loads the whole file, splits it into lines,
 * finds the section's range and takes the first matching key in it. A write does the same under a
 * lock on the file's folder, edits the list of lines and replaces the file with the joined result,
 * so comments, blank lines and unrelated keys keep their place. Section and key names are compared
 * without regard to case, and nothing is cached between calls.
 */
#include "platform/file/ini_file.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"
#include "platform/base/text_case.h"

namespace plat {
namespace {

std::wstring_view Trim(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The section name of a "[name]" line.
std::optional<std::wstring_view> SectionName(std::wstring_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != L'[') return std::nullopt;
  // The first ']' ends the name and anything after it is ignored: "[ net ] x" gives "net".
  const size_t end = line.find(L']');
  if (end == std::wstring_view::npos) return std::nullopt;
  return Trim(line.substr(1, end - 1));
}

bool IsKeyLine(std::wstring_view line, std::wstring_view key) {
  const std::wstring_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == L';') return false;
  // The first '=' separates key and value, so a value may contain more of them: "a=b=c" has the
  // key "a".
  const size_t equals = line.find(L'=');
  return equals != std::wstring_view::npos && EqualsIgnoringCase(Trim(line.substr(0, equals)), key);
}

struct IniText {
  std::vector<std::wstring> lines;
  bool crlf = false;
};

// Splits UTF-8 content into lines without their line ends. A final line break adds no empty line:
// "a\nb\n" and "a\nb" both give two lines.
IniText Parse(const std::string& content) {
  IniText ini;
  // One CRLF anywhere marks the whole file, and a write then ends each line that way.
  ini.crlf = content.find("\r\n") != std::string::npos;
  std::wstring text = Utf8ToWide(content);
  // A byte order mark would stand before the '[' of a first-line header and hide that section.
  if (!text.empty() && text.front() == L'\uFEFF') text.erase(0, 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    ini.lines.push_back(std::move(line));
    start = end + 1;
  }
  return ini;
}

// Line range [first, last) of a section's body; first == npos when the section is missing.
struct SectionRange {
  size_t header = std::wstring::npos;
  size_t last = 0;
};

// Only the first section with the name is used; a second one of the same name is not searched. Its
// body ends at the next header of whatever name, or at the end of the file. When no header
// matches, header stays npos, which callers must test before using the range.
SectionRange FindSection(const IniText& ini, std::wstring_view section) {
  SectionRange range;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    const auto name = SectionName(ini.lines[i]);
    if (!name) continue;
    if (range.header != std::wstring::npos) {
      range.last = i;
      return range;
    }
    if (EqualsIgnoringCase(*name, section)) range.header = i;
  }
  range.last = ini.lines.size();
  return range;
}

std::optional<std::wstring> FindValue(const std::wstring& file, std::wstring_view section,
                                      std::wstring_view key) {
  const auto content = ReadWholeFile(WideToUtf8(file));
  if (!content) return std::nullopt;
  const IniText ini = Parse(*content);
  const SectionRange range = FindSection(ini, section);
  if (range.header == std::wstring::npos) return std::nullopt;
  for (size_t i = range.header + 1; i < range.last; ++i) {
    if (!IsKeyLine(ini.lines[i], key)) continue;
    const std::wstring& line = ini.lines[i];
    std::wstring_view value = Trim(std::wstring_view(line).substr(line.find(L'=') + 1));
    // One pair of equal quotes is removed after trimming, so blanks inside the quotes survive. The
    // length test keeps a lone quote from being taken as both ends.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::wstring(value);
  }
  return std::nullopt;
}

bool HasLineBreak(std::wstring_view text) {
  return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

}  // namespace

DWORD GetPrivateProfileString(const wchar_t* section, const wchar_t* key,
                              const wchar_t* default_value, wchar_t* buffer, DWORD size,
                              const wchar_t* file) {
  if (!buffer || size == 0) return 0;
  std::optional<std::wstring> value;
  if (section && key && file) value = FindValue(file, section, key);
  // The default applies only when the key is not found; a key with an empty value gives empty
  // text.
  const std::wstring_view text = value ? std::wstring_view(*value)
                                       : std::wstring_view(default_value ? default_value : L"");
  // One place is kept for the terminator: with size 4, "hello" is cut to "hel" and 3 is returned.
  const size_t count = std::min<size_t>(text.size(), size - 1);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = L'\0';
  return static_cast<DWORD>(count);
}

UINT GetPrivateProfileInt(const wchar_t* section, const wchar_t* key, int default_value,
                          const wchar_t* file) {
  if (!section || !key || !file) return static_cast<UINT>(default_value);
  const auto value = FindValue(file, section, key);
  if (!value) return static_cast<UINT>(default_value);
  UINT number = 0;
  for (wchar_t c : *value) {
    // Reading stops at the first character that is not a digit: "12ab" gives 12, while "ab" or
    // "-5" gives 0 and not the default. Larger numbers wrap around in UINT.
    if (c < L'0' || c > L'9') break;
    number = number * 10 + static_cast<UINT>(c - L'0');
  }
  return number;
}

// Without a key the whole section is removed, and without a value only the key's line; otherwise
// the value is set, adding the key or section if needed.
BOOL WritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const wchar_t* file) {
  // A line break or ']' in the name would change how the written header is read back, so such a
  // name is refused before the file is touched. The checks on key and value below serve the same
  // end.
  if (!section || !file || HasLineBreak(section) || std::wstring_view(section).find(L']') !=
                                                        std::wstring_view::npos) {
    return FALSE;
  }
  if (key && (HasLineBreak(key) || std::wstring_view(key).find(L'=') != std::wstring_view::npos ||
              Trim(key).empty())) {
    return FALSE;
  }
  if (value && HasLineBreak(value)) return FALSE;

  const std::string path = WideToUtf8(file);
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent part, and the folder to lock is then the current one.
  if (folder.empty()) folder = ".";
  // Taken before the file is read and held until the function returns, so writers using this lock
  // cannot lose each other's changes between the read and the replacement.
  FolderLock lock(folder);
  if (!lock.locked()) return FALSE;

  IniText ini = Parse(ReadWholeFile(path).value_or(std::string()));
  SectionRange range = FindSection(ini, section);
  const auto begin = [&ini](size_t i) { return ini.lines.begin() + static_cast<ptrdiff_t>(i); };
  if (!key) {
    // Removing something that is not there already succeeds, without rewriting the file.
    if (range.header == std::wstring::npos) return TRUE;
    // The range starts at the header itself and ends before the next one, so comments and blank
    // lines in the section go too.
    ini.lines.erase(begin(range.header), begin(range.last));
  } else {
    size_t found = std::wstring::npos;
    if (range.header != std::wstring::npos) {
      for (size_t i = range.header + 1; i < range.last && found == std::wstring::npos; ++i) {
        if (IsKeyLine(ini.lines[i], key)) found = i;
      }
    }
    const std::wstring line = std::wstring(key) + L"=" + (value ? value : L"");
    if (!value) {
      if (found == std::wstring::npos) return TRUE;
      ini.lines.erase(begin(found));
    } else if (found != std::wstring::npos) {
      const std::wstring& old = ini.lines[found];
      ini.lines[found] = std::wstring(Trim(std::wstring_view(old).substr(0, old.find(L'=')))) +
                         L"=" + value;  // the key keeps the spelling it has in the file
    } else if (range.header != std::wstring::npos) {
      size_t at = range.last;
      while (at > range.header + 1 && Trim(ini.lines[at - 1]).empty()) --at;
      ini.lines.insert(begin(at), line);
    } else {
      ini.lines.push_back(L"[" + std::wstring(section) + L"]");
      ini.lines.push_back(line);
    }
  }

  const std::wstring newline = ini.crlf ? L"\r\n" : L"\n";
  std::wstring text;
  // The last line gets a line break too, even if the file had none there.
  for (const auto& line : ini.lines) text += line + newline;
  return ReplaceFile(path, WideToUtf8(text)) ? TRUE : FALSE;
}

}  // namespace plat
