// What installing and removing a program folder needs of the file system: whole folder trees
// removed, links made, program files marked runnable, and a folder's writability.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

// SHFileOperation's delete of a folder: the folder and everything below it. A link inside is
// removed, never followed. TRUE when nothing of it is left (also when it was never there).
BOOL RemoveFolderTree(std::wstring_view path);

// RemoveDirectory: removes an empty folder; FALSE when it is not empty or not there.
BOOL RemoveDirectory(std::wstring_view path);

// CreateSymbolicLink: link names target (kept as written). FALSE when link exists.
BOOL CreateSymbolicLink(std::wstring_view link, std::wstring_view target, DWORD flags);

// Marks a program file runnable by everyone who may read it (rwxr-xr-x), or by its owner only
// (rwx------).
BOOL SetFileExecutable(std::wstring_view path, bool owner_only = false);

// What a path names, its last name not followed when it is a link.
enum class EntryKind { kNone, kFolder, kFile, kLink, kOther };
EntryKind KindOfEntry(std::wstring_view path);

// TRUE when this process may create entries in the folder.
BOOL IsFolderWritable(std::wstring_view path);

// A folder held open by its descriptor: names below Path() are looked up in the folder that
// was opened and checked, whatever its name comes to name later.
class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(int descriptor, std::wstring name);
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool IsOpen() const { return descriptor_ >= 0; }
  // The folder's name when it was opened (links resolved): for records and messages.
  const std::wstring& Name() const { return name_; }
  // A path that reaches the folder through the descriptor ("/proc/self/fd/<n>"), for this
  // process's own use of the layer's path functions; never hand it to another program.
  std::wstring Path() const;

 private:
  int descriptor_ = -1;
  std::wstring name_;
};

// What walking to a folder through descriptors found.
struct FolderWalk {
  HeldFolder folder;            // open when the whole path was reached and no other account can write it
  std::wstring open_to_others;  // the first folder on the way another account could write, else empty
  std::wstring made;            // the topmost folder this walk made, else empty
};

// Walks path from "/" one folder at a time through descriptors: each name is opened without
// following a link (a link is read and its target walked the same way) and judged on what was
// opened, so a folder put in place of another between a check and its use is what gets judged.
// A folder is open to other accounts when another account than this one and root owns it,
// when everyone may write it (with the sticky bit too: anyone may make a name in it), or when
// its group may write it and the group has a member other than this account (listed in the
// group, or an account whose primary group it is). The walk ends at the first such folder.
// With create, missing folders are made (rwxr-xr-x) as the walk reaches them; without, the
// walk ends at the first missing one.
FolderWalk WalkToFolder(std::wstring_view path, bool create);

// The first folder on the way to path (path itself included, as far as it exists) that is
// open to other accounts (WalkToFolder's cases), with links resolved. Empty when there is none.
std::wstring FolderOpenToOtherAccounts(std::wstring_view path);

}  // namespace plat
