#include "installer/package/install_mark.h"

#include <sstream>

#include "installer/package/package_contract.h"
#include "platform/base/code_page.h"
#include "platform/file/folder_tree.h"
#include "platform/file/locked_file.h"

namespace {

constexpr char kMarkHeader[] = "Dunmerra install mark";
// More than any install lists.
constexpr size_t kMostMarkBytes = size_t{4} << 20;

std::wstring MarkPath(const std::wstring& program_folder) { return program_folder + L"/" + kInstallMark; }

// A relative name whose every part is a plain name.
bool StaysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::istringstream parts(name);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return name.back() != '/';
}

}  // namespace

bool WriteInstallMark(const std::wstring& program_folder, const std::vector<std::wstring>& names) {
  std::string text = std::string(kMarkHeader) + "\n";
  for (const std::wstring& name : names) text += plat::WideToUtf8(name) + "\n";
  text += plat::WideToUtf8(kInstallMark) + "\n";
  return plat::ReplaceFile(plat::WideToUtf8(MarkPath(program_folder)), text);
}

std::optional<std::vector<std::wstring>> ReadInstallMark(const std::wstring& program_folder) {
  const std::wstring path = MarkPath(program_folder);
  if (plat::KindOfEntry(path) != plat::EntryKind::kFile) return std::nullopt;
  const std::optional<std::string> text = plat::ReadWholeFile(plat::WideToUtf8(path), kMostMarkBytes);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  if (!std::getline(lines, line) || line != kMarkHeader) return std::nullopt;
  std::vector<std::wstring> names;
  while (std::getline(lines, line)) {
    if (StaysInside(line)) names.push_back(plat::Utf8ToWide(line));
  }
  return names;
}
