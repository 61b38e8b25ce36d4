/*
 * Cuts the text that the adb runner hands back into lines, values and package names. OutputLines
 * and TrimText do the basic cutting that the parsers here and in other files build on. The runner
 * may append its exit code as a note in braces, so ParsePackageList checks and removes that note,
 * and WithoutExitNote strips it for callers that compare whole lines.
 */
#include "devicelink/adb/adb_output.h"

#include <cwctype>

namespace {

constexpr wchar_t kExitCodeText[] = L" {dwExitcode: ";
constexpr wchar_t kPackagePrefix[] = L"package:";

}  // namespace

// Any line that is not blank and lacks the "package:" prefix makes the whole listing unusable.
// Names read before that line are already in the set, so use it only when true is returned. Empty
// output is a valid, empty list.
bool ParsePackageList(const std::wstring& output, std::set<std::wstring>* packages) {
  std::wstring text = output;
  const size_t exit_text = text.rfind(kExitCodeText);
  if (exit_text != std::wstring::npos) {
    if (text.compare(exit_text, std::wstring::npos, std::wstring(kExitCodeText) + L"0}") != 0) return false;
    text.resize(exit_text);
  }
  for (const std::wstring& line : OutputLines(text)) {
    if (line.empty()) continue;
    if (line.rfind(kPackagePrefix, 0) != 0) return false;
    if (packages) packages->insert(line.substr(std::wstring(kPackagePrefix).size()));
  }
  return true;
}

std::wstring ValueAfterKey(const std::wstring& output, const std::wstring& key, bool* found) {
  const size_t at = output.find(key);
  if (found) *found = at != std::wstring::npos;
  if (at == std::wstring::npos) return L"";
  const size_t begin = at + key.size();
  const size_t end = output.find_first_of(L"\r\n", begin);
  // A value must be closed by a line break: "versionName=1.2" at the very end of the output sets
  // found but returns an empty string.
  return end == std::wstring::npos ? L"" : output.substr(begin, end - begin);
}

std::wstring TrimText(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::wstring> OutputLines(const std::wstring& output) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find(L'\n', start);
    if (end == std::wstring::npos) end = output.size();
    std::wstring line = output.substr(start, end - start);
    while (!line.empty() && std::iswspace(line.back())) line.pop_back();
    lines.push_back(std::move(line));
    // Skips the line break itself, so "a\n\nb\n" gives "a", an empty line and "b", with no extra
    // line after the last break.
    start = end + 1;
  }
  return lines;
}

std::wstring WithoutExitNote(const std::wstring& output) {
  const size_t note = output.rfind(kExitCodeText);
  // Calling back() is valid here because a found note means the output is not empty.
  if (note == std::wstring::npos || output.back() != L'}') return output;
  return output.substr(0, note);
}

bool NamesMissingDevice(const std::wstring& output) {
  const size_t start = output.find(L"device '");
  return start != std::wstring::npos && output.find(L"' not found", start) != std::wstring::npos;
}
