/*
 * Removes, links and marks entries by path, and walks to a folder while judging who else could
 * write along the way. The walk keeps a stack of open descriptors, one for each folder from the
 * root down, and looks up each next name in the top one, so a rename cannot redirect a step
 * already taken. Ownership, mode and group membership decide whether a folder is open to others.
 * On success the last descriptor passes to a HeldFolder, which closes it; the others are closed
 * before the walk returns.
 */
#include "platform/file/folder_tree.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/code_page.h"

namespace plat {

BOOL RemoveFolderTree(std::wstring_view path) {
  if (path.empty()) return FALSE;
  const std::filesystem::path folder(WideToUtf8(path));
  std::error_code error;
  // remove_all removes links themselves and does not descend through them.
  std::filesystem::remove_all(folder, error);
  // symlink_status looks at the path itself, so even a dangling link left there counts as
  // something remaining.
  return !error && !std::filesystem::exists(std::filesystem::symlink_status(folder));
}

BOOL RemoveDirectory(std::wstring_view path) { return !path.empty() && rmdir(WideToUtf8(path).c_str()) == 0; }

BOOL CreateSymbolicLink(std::wstring_view link, std::wstring_view target, DWORD) {
  if (link.empty() || target.empty()) return FALSE;
  // symlink takes the target first and the new link second, the reverse of this function's
  // parameters.
  return symlink(WideToUtf8(target).c_str(), WideToUtf8(link).c_str()) == 0;
}

BOOL SetFileExecutable(std::wstring_view path, bool owner_only) {
  // chmod sets the whole mode, so earlier permission bits are replaced, not added to.
  return !path.empty() && chmod(WideToUtf8(path).c_str(), owner_only ? 0700 : 0755) == 0;
}

EntryKind KindOfEntry(std::wstring_view path) {
  struct stat info {};
  if (path.empty() || lstat(WideToUtf8(path).c_str(), &info) != 0) return EntryKind::kNone;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  return S_ISLNK(info.st_mode) ? EntryKind::kLink : EntryKind::kOther;
}

BOOL IsFolderWritable(std::wstring_view path) {
  struct stat info {};
  const std::string folder = WideToUtf8(path);
  // Making an entry in a folder needs both write and search permission, hence W_OK with X_OK.
  return !path.empty() && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// Bounds the links followed in one walk, so that links pointing at each other end it.
constexpr int kMostLinksFollowed = 40;
// The lookup buffers double from 16 KiB while the system answers ERANGE; the last try is made at 1
// MiB.
constexpr size_t kMostEntryBytes = size_t{1} << 20;

// Whether the account named user is this process's own (an unknown name is not).
bool IsOwnAccount(const char* user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < kMostEntryBytes) {
    buffer.resize(buffer.size() * 2);
  }
  // A name that cannot be looked up gives false, so GroupHasOtherMembers counts it as somebody
  // else.
  return found && found->pw_uid == geteuid();
}

// Whether the group has a member other than this account: one it lists, or an account whose
// primary group it is.
bool GroupHasOtherMembers(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < kMostEntryBytes) {
    buffer.resize(buffer.size() * 2);
  }
  if (found) {
    for (char** member = found->gr_mem; *member; ++member) {
      if (!IsOwnAccount(*member)) return true;
    }
  }
  // The account list is read through one shared position.
  static std::mutex accounts_lock;
  // Held from setpwent to endpwent, so that two threads running this scan do not move each other's
  // position in the list.
  const std::lock_guard<std::mutex> lock(accounts_lock);
  bool other = false;
  std::vector<char> account_buffer(16384);
  passwd account{};
  passwd* next = nullptr;
  setpwent();
  while (!other && getpwent_r(&account, account_buffer.data(), account_buffer.size(), &next) == 0 && next) {
    // A primary group is stored in the account's own entry and need not appear in the group's
    // member list, so the accounts are searched as well.
    other = next->pw_gid == gid && next->pw_uid != geteuid();
  }
  endpwent();
  return other;
}

// Root counts as harmless as an owner, but the mode is still judged: a root-owned folder with mode
// 01777 is open. The group test comes last because it may read the whole account list; mode 0775
// passes when the group holds nobody but this account.
bool OpenToOtherAccounts(const struct stat& info) {
  if (info.st_uid != geteuid() && info.st_uid != 0) return true;
  if ((info.st_mode & S_IWOTH) != 0) return true;
  return (info.st_mode & S_IWGRP) != 0 && GroupHasOtherMembers(info.st_gid);
}

// The names of path, first to last.
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty names are dropped, so "/a//b/" gives "a" and "b". The leading slash is lost too, and
    // the walk puts "/" back as a name of its own.
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// One folder of the walk: its descriptor and its name.
struct WalkedFolder {
  int descriptor;
  std::string name;
};

std::string Below(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

// Takes over the descriptor; the caller must not close it afterwards.
HeldFolder::HeldFolder(int descriptor, std::wstring name) : descriptor_(descriptor), name_(std::move(name)) {}

HeldFolder::~HeldFolder() {
  if (descriptor_ >= 0) close(descriptor_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

std::wstring HeldFolder::Path() const {
  return descriptor_ < 0 ? std::wstring() : L"/proc/self/fd/" + std::to_wstring(descriptor_);
}

FolderWalk WalkToFolder(std::wstring_view path, bool create) {
  FolderWalk walk;
  const std::string wanted = WideToUtf8(path);
  // A relative path gives an empty result, with no folder open and nothing made.
  if (wanted.empty() || wanted.front() != '/') return walk;
  std::vector<WalkedFolder> folders;
  const auto close_all = [&folders] {
    for (const WalkedFolder& folder : folders) close(folder.descriptor);
    folders.clear();
  };
  // Each name is opened in the folder the walk stands in ("/" starts again at the root) and
  // judged; a link's target takes its place among the names still to walk.
  std::deque<std::string> names = NamesOf(wanted);
  names.push_front("/");
  int links = 0;
  bool stopped = false;
  while (!names.empty() && !stopped) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // Going up drops the top of the stack instead of opening "..", which returns to the very
      // parent already judged. The root entry stays, so ".." at the root has no effect.
      if (folders.size() > 1) {
        close(folders.back().descriptor);
        folders.pop_back();
      }
      continue;
    }
    if (name == "/") close_all();
    // The stack is empty only when the name is "/", an absolute path, so AT_FDCWD has no influence
    // on what is opened.
    const int parent = folders.empty() ? AT_FDCWD : folders.back().descriptor;
    const std::string full = folders.empty() ? std::string("/") : Below(folders.back().name, name);
    // O_PATH with O_NOFOLLOW opens a link itself instead of its target, and it needs no read
    // permission on the folder.
    int opened = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0 && errno == ENOENT && create) {
      // When another process makes the folder first, mkdirat fails but the second open still finds
      // it, and it is judged like any other. Only the first folder made here is recorded.
      if (mkdirat(parent, name.c_str(), 0755) == 0 && walk.made.empty()) walk.made = Utf8ToWide(full);
      opened = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    struct stat info {};
    if (opened < 0 || fstat(opened, &info) != 0) {
      if (opened >= 0) close(opened);
      stopped = true;
    } else if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      // The empty name reads the link already opened, not whatever the name refers to by now.
      const ssize_t size = readlinkat(opened, "", target, sizeof target);
      close(opened);
      // readlinkat cuts a long target without an error, so a full buffer is treated as possibly
      // incomplete and ends the walk.
      stopped = size <= 0 || static_cast<size_t>(size) >= sizeof target || ++links > kMostLinksFollowed;
      if (stopped) continue;
      const std::string text(target, static_cast<size_t>(size));
      std::deque<std::string> followed = NamesOf(text);
      if (text.front() == '/') followed.push_front("/");
      // The target's names go before the remaining ones. For "/a/l/c" with l pointing to "../b",
      // the list becomes "..", "b", "c", and the walk goes from "/a" through "/" to "/b/c". An
      // absolute target starts with "/", which empties the stack.
      names.insert(names.begin(), followed.begin(), followed.end());
    } else if (!S_ISDIR(info.st_mode)) {
      close(opened);
      stopped = true;
    } else {
      // Pushed before it is judged, so that close_all also closes a folder that stops the walk.
      folders.push_back({opened, full});
      if (OpenToOtherAccounts(info)) {
        walk.open_to_others = Utf8ToWide(full);
        stopped = true;
      }
    }
  }
  if (!stopped && !folders.empty()) {
    walk.folder = HeldFolder(folders.back().descriptor, Utf8ToWide(folders.back().name));
    // The descriptor now belongs to walk.folder; without this pop, close_all would close it too.
    folders.pop_back();
  }
  close_all();
  return walk;
}

std::wstring FolderOpenToOtherAccounts(std::wstring_view path) {
  // A relative path cannot be walked from the root, so it is reported as the open folder itself;
  // an empty path gives an empty result.
  if (path.empty() || path.front() != L'/') return std::wstring(path);
  return WalkToFolder(path, false).open_to_others;
}

}  // namespace plat
