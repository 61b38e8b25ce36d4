/*
 * Keeps a list of installed names inside the program folder, so that later code can tell the
 * install's files from the person's. The writer puts down a header line and one relative name a
 * line; the reader takes the same format back and drops names that would lead out of the folder.
 * Ownership rests on that mark or on the path in the registry. The folder listing yields names in
 * the mark's form, so the two compare as plain strings.
 */
#include "installer/package/install_mark.h"

#include <algorithm>
#include <sstream>

#include "foundation/utility/utility_funcs.h"
#include "installer/package/package_contract.h"
#include "installer/setup_defs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/folder_tree.h"
#include "platform/file/locked_file.h"

namespace {

// The reader compares the whole first line with this, so a changed text would disown folders
// marked earlier.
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
  // getline yields no empty part after a final slash: "adb/" passes the loop as just "adb" and is
  // refused here, while "a//b" already fails inside it.
  return name.back() != '/';
}

// Adds the files and links below folder/relative (relative: "" or ending in '/') to found.
void ListFiles(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>* found) {
  std::vector<std::wstring> names;
  for (const wchar_t* pattern : {L"*", L".*"}) {  // hidden names too
    plat::WIN32_FIND_DATA entry;
    const plat::HFIND find = plat::FindFirstFile(folder + L"/" + relative + pattern, &entry);
    if (find == plat::INVALID_FIND_HANDLE) continue;
    do {
      names.push_back(relative + entry.cFileName);
    } while (plat::FindNextFile(find, &entry));
    plat::FindClose(find);
  }
  // Descends only after the search is closed, so nested folders don't hold one open search per
  // level. Empty folders add nothing.
  for (const std::wstring& name : names) {
    if (plat::KindOfEntry(folder + L"/" + name) == plat::EntryKind::kFolder) {
      ListFiles(folder, name + L"/", found);
    } else {
      found->push_back(name);
    }
  }
}

}  // namespace

bool WriteInstallMark(const std::wstring& program_folder, const std::vector<std::wstring>& names) {
  std::string text = std::string(kMarkHeader) + "\n";
  for (const std::wstring& name : names) text += plat::WideToUtf8(name) + "\n";
  // The mark lists itself, or FilesNotInstalled would report it as the person's file.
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
  // A header with no usable names gives an empty list, not nullopt, and still counts as a mark.
  return names;
}

bool IsRecordedInstall(const std::wstring& program_folder_name) {
  std::wstring recorded;
  return CUtilityFuncs::ReadProductRegValue(kRegInstallPath, &recorded) && recorded == program_folder_name;
}

bool ProgramFolderIsFreeOrOwn(const plat::HeldFolder& folder) {
  const std::wstring program_folder = ProductFolderIn(folder.Path());
  const plat::EntryKind kind = plat::KindOfEntry(program_folder);
  if (kind == plat::EntryKind::kNone) return true;
  if (kind != plat::EntryKind::kFolder) return false;
  // The registry holds the resolved name, so Name() is compared there, while the disk is read
  // through Path().
  return IsRecordedInstall(ProductFolderIn(folder.Name())) || ReadInstallMark(program_folder).has_value();
}

std::vector<std::wstring> FilesNotInstalled(const std::wstring& program_folder,
                                            const std::vector<std::wstring>& installed) {
  std::vector<std::wstring> files;
  ListFiles(program_folder, L"", &files);
  std::erase_if(files, [&installed](const std::wstring& name) {
    return std::find(installed.begin(), installed.end(), name) != installed.end();
  });
  return files;
}
