/*
 * Reads and writes the registry entries that tie a file type and a URL protocol to a program. The
 * CApkAssociation constructor works out the icon path, program path and open command once, and the
 * const methods then write or compare those texts. The full take-over first removes the program's
 * own earlier entries, then writes the class, the tie and the user's choice, and last notifies the
 * shell. The softer route only adds the program to the open-with entries. The methods share no
 * open handles: each opens its own keys and hands results on through the registry.
 */
#include "foundation/association/apk_association.h"

#include <cwctype>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/process/program_names.h"
#include "platform/system/shell_notify.h"

namespace {

using plat::HKEY;
using plat::LONG;

// The same text as kProductRegKey in foundation/base/product_key.h, spelled out again here, so a
// change of the key has to touch both.
constexpr wchar_t kProductKey[] = L"Software\\Dunmerra";
constexpr wchar_t kInstallPathValue[] = L"InstallPath";
// The text of this value is a row of letters; each letter is in turn the name of a value that
// holds a program name.
constexpr wchar_t kMruListValue[] = L"MRUList";
constexpr wchar_t kProgidValue[] = L"Progid";

// Closes a key on every way out.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) plat::RegCloseKey(key_);
  }
  // Two copies would hold the same handle and close it twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Gives open and create calls the place to store their handle. A handle already held is not
  // closed first, so one Key may take only one successful open; a retry after a failed one is
  // fine.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Never creates the key, so callers can tell an absent key from other failures by the code
// returned.
LONG Open(HKEY root, const std::wstring& sub_key, plat::REGSAM sam, Key* key) {
  return plat::RegOpenKeyEx(root, sub_key.c_str(), 0, sam, key->out());
}

// Opens the key when it exists and makes it otherwise, which lets the registration steps run again
// over an earlier registration.
LONG Create(HKEY root, const std::wstring& sub_key, Key* key) {
  return plat::RegCreateKeyEx(root, sub_key.c_str(), 0, plat::KEY_ALL_ACCESS, key->out(), nullptr);
}

// The size is in bytes and counts the closing null: "ab" is stored as 3 * sizeof(wchar_t) bytes. A
// null name writes the key's default value.
LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                             static_cast<plat::DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A text value ("" for a value of another type).
LONG QueryString(HKEY key, const wchar_t* name, std::wstring* value) {
  plat::DWORD type = plat::REG_NONE;
  plat::DWORD size = 0;
  LONG result = plat::RegQueryValueEx(key, name, &type, nullptr, &size);
  if (result != plat::ERROR_SUCCESS) return result;
  // One zeroed character more than the data needs, so the text ends even when it was stored
  // without its closing null.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  result = plat::RegQueryValueEx(key, name, &type, reinterpret_cast<plat::BYTE*>(buffer.data()), &size);
  if (result == plat::ERROR_SUCCESS) *value = type == plat::REG_SZ ? std::wstring(buffer.data()) : L"";
  return result;
}

// Program names and prog ids are compared this way because their spelling varies: kApkProgId is
// "QuilAPK" while the key paths say "QuilApk".
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// Separates "nothing there" from a real failure; the removal methods count the first as success.
bool Missing(LONG result) { return result == plat::ERROR_FILE_NOT_FOUND; }

// HKCR itself; it always exists on Windows, here it is made with the first tie.
LONG OpenClassesRoot(Key* key) { return Create(plat::HKEY_LOCAL_MACHINE, kClassesKey, key); }

}  // namespace

// Tries the letters in alphabetical order, whatever their order in text: "cab" gives "d", and "bd"
// gives "a".
std::wstring FirstFreeMruLetter(const std::wstring& text) {
  for (const wchar_t* letter = kMruLetters; *letter; ++letter) {
    if (text.find(*letter) == std::wstring::npos) return std::wstring(1, *letter);
  }
  return L"";
}

// Folder and file names are joined without a separator, so the folder has to end with one.
CApkAssociation::CApkAssociation() {
  const std::wstring folder = plat::GetProgramFolder();
  icon_path_ = folder + kAssociationIcon;
  program_path_ = folder + plat::LinuxProgramName(kGuiProgramName);
  // Quoted, so a program folder with a blank stays one argument.
  open_command_ = L"\"" + program_path_ + L"\" \"%1\"";
}

// Sorts the default value of the .apk key into one of the four kApkRelation results. Though const,
// it can write: a key that does not open is created, and only when that fails too is the result
// kApkRelationError.
int CApkAssociation::IsApkRelated() const {
  Key key;
  std::wstring value;
  if (Open(plat::HKEY_CLASSES_ROOT, kApkExtension, plat::KEY_READ, &key) != plat::ERROR_SUCCESS) {
    Key created;
    return Create(plat::HKEY_CLASSES_ROOT, kApkExtension, &created) == plat::ERROR_SUCCESS
               ? kApkRelationNone
               : kApkRelationError;
  }
  // A key without a readable, non-empty default value belongs to nobody.
  if (QueryString(key.get(), nullptr, &value) != plat::ERROR_SUCCESS || value.empty()) {
    return kApkRelationNone;
  }
  // Decided by the name alone, before any look at the class key, so the answer stays "ours" even
  // after the QuilAPK class has been deleted.
  if (EqualsIgnoreCase(value, kApkProgId)) return kApkRelationOurs;
  Key other;
  // Another program counts only if its class exists under HKLM. With a default value of "OtherApk"
  // and no SOFTWARE\Classes\OtherApk, the result is kApkRelationNone.
  return Open(plat::HKEY_LOCAL_MACHINE, std::wstring(kClassesKey) + L"\\" + value, plat::KEY_READ,
              &other) == plat::ERROR_SUCCESS
             ? kApkRelationOther
             : kApkRelationNone;
}

// The command is compared exactly, case and quotes included, so a registration made from another
// program folder reads as not current.
bool CApkAssociation::IsOpenCommandCurrent() const {
  Key key;
  std::wstring command;
  return Open(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey, plat::KEY_READ, &key) == plat::ERROR_SUCCESS &&
         QueryString(key.get(), nullptr, &command) == plat::ERROR_SUCCESS && command == open_command_;
}

// Looks up each letter of mru_list as a value name and compares the program stored there. A letter
// whose value is missing or unreadable is passed over. The handle needs the right to query values.
bool CApkAssociation::IsInOpenWithList(HKEY open_with_list, const std::wstring& mru_list) const {
  for (wchar_t letter : mru_list) {
    std::wstring program;
    const std::wstring name(1, letter);
    if (QueryString(open_with_list, name.c_str(), &program) == plat::ERROR_SUCCESS &&
        EqualsIgnoreCase(program, kGuiProgramName)) {
      return true;
    }
  }
  return false;
}

// Builds the class from the top down, each key created under its parent's handle:
// QuilAPK\DefaultIcon holds the icon path, QuilAPK\Shell\Open the caption and
// QuilAPK\Shell\Open\Command the command line. The first failure ends the work, so a later key is
// never written without its parent.
bool CApkAssociation::SetQuilApkRegInHKLM() const {
  Key classes;
  LONG result = Create(plat::HKEY_LOCAL_MACHINE, kClassesKey, &classes);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegOpenKeyEx HKEY_LOCAL_MACHINE Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key apk;
  result = Create(classes.get(), kApkProgId, &apk);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegCreateKeyEx QuilAPK Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key icon;
  Key shell;
  result = Create(apk.get(), L"DefaultIcon", &icon);
  // Runs only if DefaultIcon was made, so the single check below reports the first failure of the
  // two.
  if (result == plat::ERROR_SUCCESS) result = Create(apk.get(), L"Shell", &shell);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegCreateKeyEx DefaultIcon Shell Error:%ld\n", static_cast<long>(result));
    return false;
  }
  result = SetString(icon.get(), nullptr, icon_path_);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegSetValueEx hAPKKeyDefaultIcon Error:%ld\n", static_cast<long>(result));
    return false;
  }
  plat::RegFlushKey(icon.get());
  Key open;
  result = Create(shell.get(), L"Open", &open);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegCreateKeyEx strAPKShellOpen Error:%ld\n", static_cast<long>(result));
    return false;
  }
  // The default value of a verb key is the text that the shell's context menu shows for it.
  result = SetString(open.get(), nullptr, kOpenCaption);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegSetValueEx hAPKShellOpne Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key command;
  result = Create(open.get(), L"Command", &command);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegCreateKeyEx strAPKCommand Error:%ld\n", static_cast<long>(result));
    return false;
  }
  result = SetString(command.get(), nullptr, open_command_);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetQuilApkRegInHKLM RegSetValueEx hAPKCommand Error:%ld\n", static_cast<long>(result));
    return false;
  }
  return true;
}

// The compatibility store exists on every Windows; here it is made when missing.
bool CApkAssociation::SetQuilApkCompatibility() const {
  Key key;
  if (Create(plat::HKEY_CURRENT_USER, kCompatibilityKey, &key) != plat::ERROR_SUCCESS) return false;
  const plat::DWORD one = 1;
  // The full program path is the name of the value, not its data; the data is just the number 1.
  return plat::RegSetValueEx(key.get(), program_path_.c_str(), plat::REG_DWORD,
                             reinterpret_cast<const plat::BYTE*>(&one), sizeof one) == plat::ERROR_SUCCESS;
}

// The entry is a value named after the prog id with no data, since its presence alone counts. The
// key is only opened, so EnsureFileExtsKeys has to have made it before.
bool CApkAssociation::AddToOpenWithProgids() const {
  Key key;
  return Open(plat::HKEY_CURRENT_USER, kOpenWithProgidsKey, plat::KEY_SET_VALUE, &key) == plat::ERROR_SUCCESS &&
         plat::RegSetValueEx(key.get(), kApkProgId, plat::REG_NONE, nullptr, 0) == plat::ERROR_SUCCESS;
}

// Enters the program under a free letter and adds that letter to MRUList. The key must exist
// already; when it cannot be opened the result is false.
bool CApkAssociation::AddToOpenWithList() const {
  Key key;
  if (Open(plat::HKEY_CURRENT_USER, kOpenWithListKey, plat::KEY_SET_VALUE | plat::KEY_QUERY_VALUE, &key) !=
      plat::ERROR_SUCCESS) {
    return false;
  }
  std::wstring mru;
  const LONG read = QueryString(key.get(), kMruListValue, &mru);
  // No MRUList yet: the program becomes the first entry, under "a".
  if (Missing(read)) {
    // The program is written before the list, so a failure in between leaves an unlisted value and
    // not a new letter that points to nothing.
    const bool written = SetString(key.get(), L"a", kGuiProgramName) == plat::ERROR_SUCCESS &&
                         SetString(key.get(), kMruListValue, L"a") == plat::ERROR_SUCCESS;
    plat::RegFlushKey(key.get());
    return written;
  }
  if (read != plat::ERROR_SUCCESS) return false;
  if (mru.empty()) mru = L"a";
  // Already listed, so nothing is written and a repeated call adds no second entry.
  if (IsInOpenWithList(key.get(), mru)) return true;
  const std::wstring letter = FirstFreeMruLetter(mru);
  // All 26 letters are taken; no entry of another program is pushed out to make room.
  if (letter.empty()) return false;
  // The new letter goes to the end, which leaves the order of the others as it was: "ba" becomes
  // "bac".
  const bool written = SetString(key.get(), letter.c_str(), kGuiProgramName) == plat::ERROR_SUCCESS &&
                       SetString(key.get(), kMruListValue, mru + letter) == plat::ERROR_SUCCESS;
  plat::RegFlushKey(key.get());
  return written;
}

// Only the existence of the two keys matters; both handles close on return. Missing parent keys,
// such as the one for .apk, are created along the way.
bool CApkAssociation::EnsureFileExtsKeys() const {
  Key progids;
  Key list;
  return Create(plat::HKEY_CURRENT_USER, kOpenWithProgidsKey, &progids) == plat::ERROR_SUCCESS &&
         Create(plat::HKEY_CURRENT_USER, kOpenWithListKey, &list) == plat::ERROR_SUCCESS;
}

// The chain stops at the first failure, and its order matters: the last two steps only open the
// keys that EnsureFileExtsKeys creates. The default value of .apk is left alone, so a program that
// owns the type keeps it.
bool CApkAssociation::AddToOpenWith() const {
  return EnsureFileExtsKeys() && SetQuilApkRegInHKLM() && SetQuilApkCompatibility() &&
         AddToOpenWithList() && AddToOpenWithProgids();
}

// Makes QuilAPK the default value of .apk, replacing whatever prog id stood there. The class it
// names is written by SetQuilApkRegInHKLM, which ApkRelatedQuilApk therefore runs first.
bool CApkAssociation::SetApkRelateQuilApk() const {
  Key apk;
  LONG result = Open(plat::HKEY_CLASSES_ROOT, kApkExtension, plat::KEY_SET_VALUE, &apk);
  // Any failure to open, not just a missing key, leads to the second way: creating .apk under the
  // classes key of HKLM.
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetApkRelateQuilApk RegOpenKeyEx HKEY_CLASSES_ROOT apk Error:%ld\n", static_cast<long>(result));
    Key classes;
    result = OpenClassesRoot(&classes);
    if (result != plat::ERROR_SUCCESS) {
      TraceLog("SetApkRelateQuilApk RegOpenKeyEx HKEY_CLASSES_ROOT Error:%ld\n", static_cast<long>(result));
      return false;
    }
    result = Create(classes.get(), kApkExtension, &apk);
    if (result != plat::ERROR_SUCCESS) {
      TraceLog("SetApkRelateQuilApk RegCreateKeyEx hKey apk Error:%ld\n", static_cast<long>(result));
      return false;
    }
  }
  result = SetString(apk.get(), nullptr, kApkProgId);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("SetApkRelateQuilApk RegSetValueEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  return true;
}

// Names QuilAPK in the current user's UserChoice key for .apk, separately from the machine-wide
// tie made by SetApkRelateQuilApk.
bool CApkAssociation::SetQuilApkAsUserDefaultChoice() const {
  Key choice;
  if (Open(plat::HKEY_CURRENT_USER, kUserChoiceKey, plat::KEY_SET_VALUE, &choice) != plat::ERROR_SUCCESS) {
    Key exts;
    Key apk;
    // Builds the path of kUserChoiceKey one level at a time; the chain ends at the first level
    // that fails, so no create call gets a null parent.
    if (Create(plat::HKEY_CURRENT_USER, kFileExtsKey, &exts) != plat::ERROR_SUCCESS ||
        Create(exts.get(), kApkExtension, &apk) != plat::ERROR_SUCCESS ||
        Create(apk.get(), L"UserChoice", &choice) != plat::ERROR_SUCCESS) {
      return false;
    }
  }
  return SetString(choice.get(), kProgidValue, kApkProgId) == plat::ERROR_SUCCESS;
}

// Deletes the class with all its subkeys. A class that is already gone counts as deleted, so the
// full take-over can call this on a first registration.
bool CApkAssociation::DeleteProgIdKey() const {
  const LONG result = plat::SHDeleteKey(plat::HKEY_LOCAL_MACHINE, kApkProgIdKey);
  if (result != plat::ERROR_SUCCESS && !Missing(result)) {
    TraceLog("DeleteQuilApkForQuilApkKey  Error:%ld\n", static_cast<long>(result));
    return false;
  }
  return true;
}

// Nothing to remove (no key, no value) counts as removed.
bool CApkAssociation::DeleteQuilApkForUserChoice() const {
  Key key;
  LONG result = Open(plat::HKEY_CURRENT_USER, kUserChoiceKey, plat::KEY_QUERY_VALUE | plat::KEY_SET_VALUE, &key);
  if (Missing(result)) return true;
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForUserChoice RegOpenKeyEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  std::wstring prog_id;
  result = QueryString(key.get(), kProgidValue, &prog_id);
  if (Missing(result)) return true;
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForUserChoice RegQueryValueEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  // A choice that names another program is not this program's to undo.
  if (!EqualsIgnoreCase(prog_id, kApkProgId)) return true;
  // The value is overwritten and not deleted, so Progid itself stays in the key.
  result = SetString(key.get(), kProgidValue, L"");
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForUserChoice RegSetValueEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  return true;
}

// Takes the program out of the open-with list, both its lettered values and their letters in
// MRUList. With "bac" and the program under "a", value "a" is deleted and the list becomes "bc".
bool CApkAssociation::DeleteQuilApkForOpenList() const {
  Key key;
  LONG result = Open(plat::HKEY_CURRENT_USER, kOpenWithListKey, plat::KEY_QUERY_VALUE | plat::KEY_SET_VALUE, &key);
  if (Missing(result)) return true;
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForOpenList RegOpenKeyEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  std::wstring mru;
  result = QueryString(key.get(), kMruListValue, &mru);
  if (Missing(result)) return true;
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForOpenList RegQueryValueEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  std::wstring kept;
  for (wchar_t letter : mru) {
    const std::wstring name(1, letter);
    std::wstring program;
    // Letters of other programs, and letters whose value cannot be read, stay in the list in their
    // old order.
    if (QueryString(key.get(), name.c_str(), &program) == plat::ERROR_SUCCESS &&
        EqualsIgnoreCase(program, kGuiProgramName)) {
      // Goes by path from HKCU and not through the open handle, so it has to name the same key
      // that was opened above.
      result = plat::SHDeleteValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, name.c_str());
      if (result != plat::ERROR_SUCCESS) {
        TraceLog("DeleteQuilApkForOpenList SHDeleteValue Error:%ld\n", static_cast<long>(result));
        return false;
      }
    } else {
      kept += letter;
    }
  }
  // The program was not listed, so the list needs no writing.
  if (kept == mru) return true;
  result = SetString(key.get(), kMruListValue, kept);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForOpenList RegSetValueEx Error:%ld[%s]\n", static_cast<long>(result),
             plat::WideToUtf8(kept).c_str());
    return false;
  }
  return true;
}

// Gives up the type only while it is tied to this program. The check goes through IsApkRelated,
// which may create an empty .apk key on the way.
bool CApkAssociation::DeleteQuilApkForApkReleate() const {
  const int related = IsApkRelated();
  if (related == kApkRelationError) {
    TraceLog("DeleteQuilApkForApkReleate IsApkRelated Error:%ld[%d]\n",
             static_cast<long>(plat::ERROR_ACCESS_DENIED), related);
    return false;
  }
  // With no owner or another one there is nothing to undo, and that is a success.
  if (related != kApkRelationOurs) return true;
  Key key;
  LONG result = Open(plat::HKEY_CLASSES_ROOT, kApkExtension, plat::KEY_SET_VALUE, &key);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForApkReleate RegOpenKeyEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  result = SetString(key.get(), nullptr, L"");
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("DeleteQuilApkForApkReleate RegSetValueEx Error:%ld\n", static_cast<long>(result));
    return false;
  }
  return true;
}

// Each result is kept in its own variable so that all four steps run even when an early one fails;
// joining the calls with && would skip the rest. Deleting the class first does not disturb the
// last step, since IsApkRelated knows its own prog id by name.
bool CApkAssociation::DeleteQuilApkForQuilApkKey() const {
  const bool key = DeleteProgIdKey();
  const bool list = DeleteQuilApkForOpenList();
  const bool choice = DeleteQuilApkForUserChoice();
  const bool tie = DeleteQuilApkForApkReleate();
  // The desktop drops the tie as well.
  plat::SHChangeNotify(plat::SHCNE_ASSOCCHANGED, plat::SHCNF_IDLIST, nullptr, nullptr);
  return key && list && choice && tie;
}

// Clears the program's earlier entries, then registers afresh. The class, the tie and the user's
// choice must succeed, and the first of them to fail ends the call before the closing notice. The
// results of the removal and of the compatibility entry are only logged.
bool CApkAssociation::ApkRelatedQuilApk() const {
  // The removal runs as an argument of the log call, so deleting this line would delete the step
  // with it. The same holds for SetQuilApkCompatibility below.
  TraceLog("DeleteQuilApk:%d\n", DeleteQuilApkForQuilApkKey() ? 1 : 0);
  plat::SHDeleteValue(plat::HKEY_CURRENT_USER, kApkFileExtsKey, kProgidValue);
  const bool hklm = SetQuilApkRegInHKLM();
  TraceLog("SetQuilApkRegInHKLM:%d\n", hklm ? 1 : 0);
  if (!hklm) return false;
  TraceLog("SetQuilApkCompatibility:%d\n", SetQuilApkCompatibility() ? 1 : 0);
  const bool tie = SetApkRelateQuilApk();
  TraceLog("SetApkRelateQuilApk:%d\n", tie ? 1 : 0);
  if (!tie) return false;
  const bool choice = SetQuilApkAsUserDefaultChoice();
  TraceLog("SetQuilApkAsUserDefaultChoice:%d\n", choice ? 1 : 0);
  if (!choice) return false;
  // The removal above has already sent one notice; this second one announces the finished
  // registration.
  plat::SHChangeNotify(plat::SHCNE_ASSOCCHANGED, plat::SHCNF_IDLIST, nullptr, nullptr);
  return true;
}

bool ApkRelatedQuilApk() { return CApkAssociation().ApkRelatedQuilApk(); }

// Needs three things: a titled protocol key, a readable open command, and an install path that
// occurs in that command.
bool IsURLProtocolRelated() {
  Key protocol;
  std::wstring title;
  if (Open(plat::HKEY_CLASSES_ROOT, kUrlProtocolName, plat::KEY_READ, &protocol) != plat::ERROR_SUCCESS ||
      QueryString(protocol.get(), nullptr, &title) != plat::ERROR_SUCCESS || title.empty()) {
    return false;
  }
  Key command_key;
  std::wstring command;
  if (Open(plat::HKEY_CLASSES_ROOT, std::wstring(kUrlProtocolName) + L"\\Shell\\Open\\Command",
           plat::KEY_READ, &command_key) != plat::ERROR_SUCCESS ||
      QueryString(command_key.get(), nullptr, &command) != plat::ERROR_SUCCESS) {
    return false;
  }
  std::wstring install_path;
  // An empty install path has to be refused here, because a search for an empty text succeeds in
  // any command.
  if (!CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, kProductKey, kInstallPathValue, &install_path) ||
      install_path.empty()) {
    return false;
  }
  // The path may stand anywhere in the command, so quotes and arguments around it do no harm, but
  // the case of its letters must agree.
  return command.find(install_path) != std::wstring::npos;
}

// Writes the protocol's key tree from the top down and stops at the first failure. The command is
// stored as given, so quoting the program and placing %1 are up to the caller.
bool RelatedURLProtocol(const std::wstring& command) {
  Key classes;
  LONG result = OpenClassesRoot(&classes);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegOpenKeyEx HKEY_CLASSES_ROOT Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key protocol;
  result = Create(classes.get(), kUrlProtocolName, &protocol);
  // Creating the key and writing its title share one check, so the log line below can stand for
  // either.
  if (result == plat::ERROR_SUCCESS) result = SetString(protocol.get(), nullptr, kUrlProtocolTitle);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegCreateKeyEx URL_PROTOCOL_NAME Error:%ld\n", static_cast<long>(result));
    return false;
  }
  // Windows recognises a class key as a URL scheme by the presence of a value with this name.
  result = SetString(protocol.get(), L"URL Protocol", L"");
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegSetValueEx URL Protocol Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key shell;
  result = Create(protocol.get(), L"Shell", &shell);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegCreateKeyEx strWWApkShell Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key open;
  result = Create(shell.get(), L"Open", &open);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegCreateKeyEx strAPKShellOpen Error:%ld\n", static_cast<long>(result));
    return false;
  }
  result = SetString(open.get(), nullptr, kOpenCaption);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegSetValueEx hAPKShellOpne Error:%ld\n", static_cast<long>(result));
    return false;
  }
  Key command_key;
  result = Create(open.get(), L"Command", &command_key);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegCreateKeyEx strAPKCommand Error:%ld\n", static_cast<long>(result));
    return false;
  }
  result = SetString(command_key.get(), nullptr, command);
  if (result != plat::ERROR_SUCCESS) {
    TraceLog("RelatedURLProtocol RegSetValueEx strAPKCommand Error:%ld\n", static_cast<long>(result));
    return false;
  }
  // The desktop learns of the protocol as of a file type.
  plat::SHChangeNotify(plat::SHCNE_ASSOCCHANGED, plat::SHCNF_IDLIST, nullptr, nullptr);
  return true;
}
