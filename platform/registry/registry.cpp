/*
 * Implements the registry calls on top of text files, one for each root. A call turns its handle
 * into a Target (root, path, rights), loads that root's file into a tree of Key objects, finds the
 * key by path and works on it. Reads use Load and throw the tree away afterwards; writes go
 * through Change, which holds the folder lock from reading to replacing the file. The state shared
 * between threads is the set of open handles, guarded by its own mutex. No tree is cached, so
 * handles keep paths and not pointers to keys.
 */
#include "platform/registry/registry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/file/locked_file.h"
#include "platform/registry/registry_hive.h"

namespace plat {

enum class RegRoot { kMachine, kUser };

// What an opened handle points to. It holds a path and no node, because each call builds a new
// tree; the key may therefore vanish while the handle stays open, which later calls report as
// ERROR_KEY_DELETED.
struct RegKeyTag {
  RegRoot root = RegRoot::kMachine;
  registry::Path path;
  REGSAM sam = 0;
};

namespace {

using registry::Key;
using registry::Path;

// What a handle names: a root file, a path in it, and the rights it was opened with.
// The predefined roots always exist; HKCR's levels are made when something is written there.
struct Target {
  RegRoot root = RegRoot::kMachine;
  Path path;
  REGSAM sam = KEY_ALL_ACCESS;
  bool predefined = false;
};

// Guards g_handles, and the reading of a RegKeyTag in Resolve against a RegCloseKey on another
// thread.
std::mutex g_handles_lock;
std::unordered_set<const RegKeyTag*> g_handles;

// Predefined keys are plain numbers cast to pointers, so they are compared first and must not be
// dereferenced. Other handles are read only after they are found in g_handles, which turns a
// closed or invented handle into nullopt. The result is a copy, so the caller can go on without
// the lock even if the handle is closed meanwhile.
std::optional<Target> Resolve(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return Target{RegRoot::kMachine, {}, KEY_ALL_ACCESS, true};
  if (key == HKEY_CURRENT_USER) return Target{RegRoot::kUser, {}, KEY_ALL_ACCESS, true};
  if (key == HKEY_CLASSES_ROOT) {
    return Target{RegRoot::kMachine, {L"SOFTWARE", L"Classes"}, KEY_ALL_ACCESS, true};
  }
  std::lock_guard lock(g_handles_lock);
  if (!key || !g_handles.count(key)) return std::nullopt;
  return Target{key->root, key->path, key->sam, false};
}

// The set only records the pointer; the object belongs to the caller until RegCloseKey deletes it.
HKEY NewHandle(RegRoot root, Path path, REGSAM sam) {
  auto* handle = new RegKeyTag{root, std::move(path), sam};
  std::lock_guard lock(g_handles_lock);
  g_handles.insert(handle);
  return handle;
}

std::string Folder() {
  const char* overridden = std::getenv("QUIL_REGISTRY");
  if (overridden && *overridden) return overridden;
  return WideToUtf8(GetHomeFolder()) + "/.config/Dunmerra/registry";
}

std::string HivePath(const std::string& folder, RegRoot root) {
  return folder + (root == RegRoot::kMachine ? "/HKLM.txt" : "/HKCU.txt");
}

// Takes no folder lock: the files are replaced as a whole, not edited in place. When no text can
// be read, the result is an empty tree, not an error.
std::unique_ptr<Key> Load(RegRoot root) {
  const auto text = ReadWholeFile(HivePath(Folder(), root));
  return text ? registry::Parse(*text) : std::make_unique<Key>();
}

// The path is taken by value, so the caller's copy stays as it was. A null, empty or
// backslash-only sub_key adds no levels, and callers compare lengths to notice that.
Path Join(Path path, const wchar_t* sub_key) {
  if (sub_key) {
    for (auto& level : registry::SplitPath(sub_key)) path.push_back(std::move(level));
  }
  return path;
}

bool IsEmpty(const wchar_t* text) { return !text || !*text; }

// The key a handle names in a loaded tree; null with the error when it is gone.
Key* KeyOf(Key& root, const Target& target, LONG* error) {
  Key* key = registry::Find(root, target.path);
  // error is written only on failure, so callers set it beforehand.
  if (!key) *error = target.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  return key;
}

// Runs change on the freshly read tree of the target's root under the folder lock and writes
// the tree back when change succeeded. change gets the handle's key (made for a predefined
// root when missing).
LONG Change(const Target& target, const std::function<LONG(Key& root, Key& key)>& change) {
  const std::string folder = Folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  chmod(folder.c_str(), 0700);
  // The lock must be taken before the file is read. If two processes read the same text first and
  // then wrote in turn, the second write would drop the first one's change.
  FolderLock lock(folder);
  if (!lock.locked()) return ERROR_ACCESS_DENIED;
  const std::string path = HivePath(folder, target.root);
  const auto text = ReadWholeFile(path);
  auto root = text ? registry::Parse(*text) : std::make_unique<Key>();
  Key* key = registry::Find(*root, target.path);
  // In practice this is HKCR, whose levels SOFTWARE and Classes may not be in the file yet; the
  // other two roots have an empty path, which Find resolves to the root itself.
  if (!key && target.predefined) {
    key = root.get();
    for (const auto& level : target.path) key = &key->ChildOrNew(level, nullptr);
  }
  if (!key) return ERROR_KEY_DELETED;
  const LONG result = change(*root, *key);
  // Leaving here discards the tree in memory, so a change that fails halfway leaves the file as it
  // was.
  if (result != ERROR_SUCCESS) return result;
  return ReplaceFile(path, registry::Serialize(*root)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD DataSize(const registry::Value& value) {
  // The terminator counts: with the 4-byte wchar_t of Linux, "abc" takes (3 + 1) * 4 = 16 bytes.
  if (value.type == REG_SZ) return static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  return static_cast<DWORD>(value.data.size());
}

// Copies a value's data the way RegQueryValueEx hands it out.
LONG CopyData(const registry::Value& value, DWORD* type, BYTE* data, DWORD* size) {
  // A buffer without its size is refused before anything is written. The type is filled in even if
  // the data then turns out not to fit, and a call without data gets the size alone.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (type) *type = value.type;
  const DWORD needed = DataSize(value);
  if (!size) return ERROR_SUCCESS;
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  *size = needed;
  if (!data) return ERROR_SUCCESS;
  if (value.type == REG_SZ) {
    std::memcpy(data, value.text.c_str(), needed);
  } else if (needed) {
    std::memcpy(data, value.data.data(), needed);
  }
  return ERROR_SUCCESS;
}

LONG CopyName(const std::wstring& from, wchar_t* name, DWORD* name_chars) {
  if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
  // The count includes the terminator on the way in but not on the way out. For "Run" a buffer of
  // 3 fails and sets *name_chars to 4; a buffer of 4 succeeds and sets it to 3.
  if (*name_chars < from.size() + 1) {
    *name_chars = static_cast<DWORD>(from.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, from.c_str(), (from.size() + 1) * sizeof(wchar_t));
  *name_chars = static_cast<DWORD>(from.size());
  return ERROR_SUCCESS;
}

// Removes the key at path (which is not empty) from the tree.
LONG RemoveKey(Key& root, const Path& path, bool only_if_leaf) {
  // Stepping back from end() needs at least one level, which RegDeleteKey and RegDeleteTree ensure
  // before they call. The parent is looked up because a key is owned by its parent's keys.
  Path parent_path(path.begin(), path.end() - 1);
  Key* parent = registry::Find(root, parent_path);
  Key* key = parent ? parent->Child(path.back()) : nullptr;
  if (!key) return ERROR_FILE_NOT_FOUND;
  if (only_if_leaf && !key->keys.empty()) return ERROR_ACCESS_DENIED;
  // keys is indexed by the folded name, so the spelling in the path can't be used directly.
  // Erasing the entry destroys the whole subtree.
  parent->keys.erase(FoldCase(path.back()));
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, const wchar_t* sub_key, DWORD /*options*/, REGSAM sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  auto root = Load(target->root);
  const Path path = Join(target->path, sub_key);
  if (!registry::Find(*root, path)) {
    // Equal lengths mean no sub-key was asked for.
    if (target->predefined && path.size() == target->path.size()) {
      // An empty HKCR is still a key.
    } else {
      LONG error = ERROR_FILE_NOT_FOUND;
      // Tells two cases apart: if the handle's own key is gone, KeyOf changes the error to
      // ERROR_KEY_DELETED; if only the sub-key is missing, ERROR_FILE_NOT_FOUND stays.
      if (!target->predefined) KeyOf(*root, *target, &error);
      return error;
    }
  }
  *result = NewHandle(target->root, path, sam);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const wchar_t* sub_key, DWORD /*options*/, REGSAM sam, HKEY* result,
                    DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  const Path levels = Join({}, sub_key);
  bool created = false;
  // The levels are created in the tree that Change has just read, and the file is rewritten even
  // when they all existed. One new level is enough to set created: with A present, opening A\B
  // reports REG_CREATED_NEW_KEY.
  const LONG error = Change(*target, [&](Key&, Key& base) {
    Key* current = &base;
    for (const auto& level : levels) {
      bool made = false;
      current = &current->ChildOrNew(level, &made);
      created = created || made;
    }
    return ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) return error;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  Path path = target->path;
  path.insert(path.end(), levels.begin(), levels.end());
  *result = NewHandle(target->root, std::move(path), sam);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Predefined keys were never allocated, so closing them does nothing.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) {
    return ERROR_SUCCESS;
  }
  {
    std::lock_guard lock(g_handles_lock);
    // Erasing under the lock decides which caller owns the delete: a second close of the same
    // handle finds nothing and gets ERROR_INVALID_HANDLE.
    if (!key || !g_handles.erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  auto root = Load(target->root);
  LONG error = ERROR_SUCCESS;
  Key* found = KeyOf(*root, *target, &error);
  if (!found) return error;
  // value points into the tree owned by root, so root has to live until CopyData has finished.
  const registry::Value* value = found->FindValue(name ? name : L"");
  if (!value) return ERROR_FILE_NOT_FOUND;
  return CopyData(*value, type, data, size);
}

LONG RegSetValueEx(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if (!(target->sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  registry::Value value{name ? name : L"", type};
  if (type == REG_SZ) {
    // The division drops an incomplete last character: 14 bytes give 3 characters of 4 bytes.
    // Without a terminator, find returns npos and substr keeps the whole text.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    value.text = text.substr(0, text.find(L'\0'));
  } else if (type == REG_DWORD && size != sizeof(DWORD)) {
    return ERROR_INVALID_PARAMETER;
  } else if (size) {
    value.data.assign(data, data + size);
  }
  // The lambda moves value away, which is fine because Change runs it at most once.
  return Change(*target, [&](Key&, Key& found) {
    if (registry::Value* existing = found.FindValue(value.name)) {
      // Overwriting keeps the first spelling of the name and its place in the enumeration order,
      // while type and data are replaced.
      value.name = existing->name;
      *existing = std::move(value);
    } else {
      found.values.push_back(std::move(value));
    }
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const wchar_t* name) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if (!(target->sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::wstring folded = FoldCase(name ? name : L"");
  return Change(*target, [&](Key&, Key& found) {
    for (auto it = found.values.begin(); it != found.values.end(); ++it) {
      if (FoldCase(it->name) == folded) {
        // The iterator is invalid after the erase, so the loop must end here.
        found.values.erase(it);
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKey(HKEY key, const wchar_t* sub_key) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  const Path levels = Join({}, sub_key);
  if (levels.empty()) return ERROR_INVALID_PARAMETER;
  // RemoveKey needs the path from the root, not from the handle's key, since it starts at the root
  // to find the parent.
  const Path path = Join(target->path, sub_key);
  return Change(*target, [&](Key& root, Key&) { return RemoveKey(root, path, true); });
}

LONG RegDeleteTree(HKEY key, const wchar_t* sub_key) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  const Path path = Join(target->path, sub_key);
  // No extra level means the handle's own key: it is emptied but not removed, so the handle
  // remains usable.
  if (path.size() == target->path.size()) {
    return Change(*target, [](Key&, Key& found) {
      found.values.clear();
      found.keys.clear();
      return ERROR_SUCCESS;
    });
  }
  return Change(*target, [&](Key& root, Key&) { return RemoveKey(root, path, false); });
}

LONG SHDeleteKey(HKEY key, const wchar_t* sub_key) {
  // Without this check a null or empty sub_key would reach RegDeleteTree and clear the contents of
  // key itself.
  if (IsEmpty(sub_key)) return ERROR_INVALID_PARAMETER;
  return RegDeleteTree(key, sub_key);
}

LONG SHDeleteValue(HKEY key, const wchar_t* sub_key, const wchar_t* name) {
  HKEY opened = nullptr;
  // KEY_SET_VALUE is the right RegDeleteValue checks for. The handle is closed whether or not the
  // delete works, and the delete's error is the one returned.
  LONG error = RegOpenKeyEx(key, sub_key, 0, KEY_SET_VALUE, &opened);
  if (error != ERROR_SUCCESS) return error;
  error = RegDeleteValue(opened, name);
  RegCloseKey(opened);
  return error;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* name_chars) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  auto root = Load(target->root);
  LONG error = ERROR_SUCCESS;
  Key* found = KeyOf(*root, *target, &error);
  // A predefined key not yet in the file counts as empty, not as an error.
  if (!found) return target->predefined ? ERROR_NO_MORE_ITEMS : error;
  if (index >= found->keys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = found->keys.begin();
  // The index is applied to a freshly loaded tree each time, so deleting sub-key 0 makes the next
  // one sub-key 0. A loop that deletes while it enumerates must not advance its index.
  std::advance(it, index);
  return CopyName(it->second->name, name, name_chars);
}

LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* name_chars, DWORD* type,
                  BYTE* data, DWORD* size) {
  const auto target = Resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  auto root = Load(target->root);
  LONG error = ERROR_SUCCESS;
  Key* found = KeyOf(*root, *target, &error);
  if (!found) return target->predefined ? ERROR_NO_MORE_ITEMS : error;
  if (index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
  const registry::Value& value = found->values[index];
  // The name is copied before the data. If the data then doesn't fit, *name_chars already holds
  // the length, so a retry must set it back to the buffer size: after "Run" it is 3, but 4 are
  // needed.
  error = CopyName(value.name, name, name_chars);
  if (error != ERROR_SUCCESS) return error;
  return CopyData(value, type, data, size);
}

LONG RegFlushKey(HKEY key) { return Resolve(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

std::wstring GetRegistryFolder() { return Utf8ToWide(Folder()); }

}  // namespace plat
