/*
 * Mirrors registry associations into freedesktop files so the desktop launches the registered
 * commands. SHChangeNotify drives it: RegisteredTies gathers the current ties from the registry,
 * one desktop entry is written for each, and UpdateMimeApps reworks the user's mimeapps.list as
 * plain text and reports entries of ours that no longer belong. Those files are removed last,
 * after the list has been rewritten. The "quil-" prefix is the only mark of ownership, so changing
 * it would orphan entries already on disk. The Xdg functions supply the folders and read the
 * environment anew on each call.
 */
#include "platform/system/shell_notify.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/command_line.h"
#include "platform/file/known_folders.h"
#include "platform/file/locked_file.h"
#include "platform/registry/registry.h"

namespace plat {
namespace {

constexpr char kEntryPrefix[] = "quil-";
constexpr char kDefaultSection[] = "[Default Applications]";
constexpr char kSchemeMime[] = "x-scheme-handler/";

// File types the desktop knows by MIME type.
const std::map<std::wstring, std::string>& KnownTypes() {
  static const std::map<std::wstring, std::string> types = {
      {L".apk", "application/vnd.android.package-archive"}};
  return types;
}

// An empty variable counts as unset. The fallback starts with '/' because it is joined straight
// onto the home folder.
std::string Folder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value) return value;
  return WideToUtf8(GetHomeFolder()) + fallback;
}

// nullopt means the key or value could not be read; a value that is not REG_SZ yields an empty
// string. The difference matters where only presence is asked for. A null name reads the key's
// default value.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  DWORD size = 0;
  DWORD type = REG_NONE;
  std::optional<std::wstring> value;
  if (RegQueryValueEx(opened, name, &type, nullptr, &size) == ERROR_SUCCESS) {
    // size is in bytes; the extra element, already zero, terminates text stored without a
    // terminator.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueEx(opened, name, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) == ERROR_SUCCESS) {
      value = type == REG_SZ ? std::wstring(buffer.data()) : std::wstring();
    }
  }
  RegCloseKey(opened);
  return value;
}

// A string value of a desktop entry: backslash and control characters escaped, so a value
// never spans lines (and never adds keys of its own).
std::string EntryString(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One argument of a desktop entry's Exec line, quoted when it needs to be: inside the quotes
// '"', '`', '$' and '\' take a backslash (the entry's string escaping comes on top, in
// EntryString).
std::string ExecArgument(const std::string& arg) {
  if (arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=") == std::string::npos && !arg.empty()) return arg;
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Registry text that becomes part of a file name: lower-case letters, digits, '-', '_', '.',
// not starting with '.'; anything else is no name.
std::optional<std::string> EntryNamePart(const std::wstring& text) {
  // No '/' can pass, so the name stays inside the applications folder. "Quil.Apk" becomes
  // "quil.apk"; one character outside the set rejects the whole text.
  if (text.empty() || text.size() > 64 || text[0] == L'.') return std::nullopt;
  std::string name;
  for (wchar_t c : text) {
    const wchar_t lower = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    if (!((lower >= L'a' && lower <= L'z') || (lower >= L'0' && lower <= L'9') || lower == L'-' || lower == L'_' ||
          lower == L'.')) {
      return std::nullopt;
    }
    name += static_cast<char>(lower);
  }
  return name;
}

// The registered command as an Exec line: "%1" becomes the file or link code.
std::string ExecLine(const std::wstring& command, const char* field_code) {
  std::string line;
  for (const auto& arg : CommandLineToArgv(command)) {
    if (!line.empty()) line += ' ';
    // Only an argument that is exactly "%1" is replaced. The field code goes in bare, since field
    // codes may not stand inside quotes.
    line += arg == L"%1" ? std::string(field_code) : ExecArgument(WideToUtf8(arg));
  }
  // A percent sign in an argument must be doubled in Exec.
  std::string escaped;
  for (std::size_t i = 0; i < line.size(); ++i) {
    escaped += line[i];
    if (line[i] == '%' && line.compare(i, std::string(field_code).size(), field_code) != 0) escaped += '%';
  }
  // Entry escaping has to come last, over the Exec quoting: the argument a$b is first quoted as
  // "a\$b" and ends up as "a\\$b".
  return EntryString(escaped);
}

// One association ready to be written. name and exec are already escaped, so SHChangeNotify puts
// them into the file unchanged.
struct Tie {
  std::string mime;
  std::string entry;  // desktop file name
  std::string name;
  std::string exec;
};

// Collects file types first and then URL protocols. A tie without a command or a usable name is
// left out, so a default still listed for it can be dropped as stale.
std::vector<Tie> RegisteredTies() {
  std::vector<Tie> ties;
  for (const auto& [extension, mime] : KnownTypes()) {
    const auto prog_id = ReadString(HKEY_CLASSES_ROOT, extension, nullptr);
    if (!prog_id || prog_id->empty()) continue;
    const auto command = ReadString(HKEY_CLASSES_ROOT, *prog_id + L"\\Shell\\Open\\Command", nullptr);
    if (!command || command->empty()) continue;
    const auto entry_name = EntryNamePart(*prog_id);
    if (!entry_name) continue;
    const auto caption = ReadString(HKEY_CLASSES_ROOT, *prog_id + L"\\Shell\\Open", nullptr);
    ties.push_back({mime, kEntryPrefix + *entry_name + ".desktop",
                    EntryString(caption && !caption->empty() ? WideToUtf8(*caption) : *entry_name),
                    ExecLine(*command, "%f")});
  }
  HKEY classes = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &classes) != ERROR_SUCCESS) return ties;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // The call takes the buffer's size in and gives the name's length back, so it is reset for
    // each key.
    DWORD chars = 256;
    if (RegEnumKeyEx(classes, index, name, &chars) != ERROR_SUCCESS) break;
    const std::wstring key = name;
    // Only the value's presence counts; an empty "URL Protocol" is the usual form.
    if (!ReadString(HKEY_CLASSES_ROOT, key, L"URL Protocol")) continue;
    const auto command = ReadString(HKEY_CLASSES_ROOT, key + L"\\Shell\\Open\\Command", nullptr);
    if (!command || command->empty()) continue;
    // A scheme is a name part too (RFC 3986 allows letters, digits, '+', '-', '.'; '+' is
    // left out here).
    const auto scheme = EntryNamePart(key);
    // EntryNamePart lets '_' through for ProgIDs, but a URL scheme cannot contain one.
    if (!scheme || scheme->find('_') != std::string::npos) continue;
    const auto caption = ReadString(HKEY_CLASSES_ROOT, key + L"\\Shell\\Open", nullptr);
    ties.push_back({kSchemeMime + *scheme, kEntryPrefix + *scheme + ".desktop",
                    EntryString(caption && !caption->empty() ? WideToUtf8(*caption) : *scheme),
                    ExecLine(*command, "%u")});
  }
  RegCloseKey(classes);
  return ties;
}

bool IsOurs(const std::string& entry) { return entry.rfind(kEntryPrefix, 0) == 0; }

// Rewrites the [Default Applications] section: our ties set, our stale ones dropped.
std::string UpdateMimeApps(const std::string& text, const std::vector<Tie>& ties,
                           std::vector<std::string>* stale_entries) {
  std::map<std::string, std::string> wanted;
  // Keyed by MIME type, so each type gets one line; for a repeated type the last tie wins.
  for (const auto& tie : ties) wanted[tie.mime] = tie.entry;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::vector<std::string> out;
  bool in_default = false;
  bool saw_default = false;
  // Clearing wanted afterwards keeps a second default section, or the end of the text, from
  // writing the lines again.
  auto flush_wanted = [&] {
    for (const auto& [mime, entry] : wanted) out.push_back(mime + "=" + entry + ";");
    wanted.clear();
  };
  for (const auto& line : lines) {
    if (!line.empty() && line[0] == '[') {
      // A new header closes the section before it, so the pending lines go in ahead of that
      // header.
      if (in_default) flush_wanted();
      in_default = line == kDefaultSection;
      saw_default = saw_default || in_default;
      out.push_back(line);
      continue;
    }
    const auto equals = line.find('=');
    if (in_default && equals != std::string::npos) {
      const std::string mime = line.substr(0, equals);
      std::string entry = line.substr(equals + 1);
      entry = entry.substr(0, entry.find(';'));
      if (wanted.count(mime) != 0) continue;  // written with the section's end
      if (IsOurs(entry)) {
        stale_entries->push_back(entry);
        continue;
      }
    }
    out.push_back(line);
  }
  if (in_default) flush_wanted();
  if (!saw_default && !wanted.empty()) {
    out.push_back(kDefaultSection);
    flush_wanted();
  }
  std::string result;
  for (const auto& line : out) result += line + "\n";
  return result;
}

}  // namespace

std::wstring XdgApplicationsFolder() {
  return Utf8ToWide(Folder("XDG_DATA_HOME", "/.local/share") + "/applications/");
}

std::wstring XdgDataHome() { return Utf8ToWide(Folder("XDG_DATA_HOME", "/.local/share")); }

std::wstring XdgConfigHome() { return Utf8ToWide(Folder("XDG_CONFIG_HOME", "/.config")); }

std::wstring XdgCacheHome() { return Utf8ToWide(Folder("XDG_CACHE_HOME", "/.cache")); }

std::wstring XdgSystemDataFolder() {
  const char* root = std::getenv("QUIL_SYSTEM_ROOT");
  return Utf8ToWide(std::string(root ? root : "") + "/usr/local/share");
}

std::wstring XdgSystemConfigFolder() {
  const char* root = std::getenv("QUIL_SYSTEM_ROOT");
  return Utf8ToWide(std::string(root ? root : "") + "/etc/xdg");
}

std::wstring XdgMimeAppsList() {
  return Utf8ToWide(Folder("XDG_CONFIG_HOME", "/.config") + "/mimeapps.list");
}

void SHChangeNotify(LONG event_id, UINT, const void*, const void*) {
  if ((event_id & SHCNE_ASSOCCHANGED) == 0) return;
  const std::vector<Tie> ties = RegisteredTies();
  const std::string applications = WideToUtf8(XdgApplicationsFolder());
  const std::string mimeapps = WideToUtf8(XdgMimeAppsList());
  std::error_code error;
  // With no tie and no list there is nothing to write or take back.
  if (ties.empty() && !std::filesystem::exists(mimeapps, error)) return;
  if (!ties.empty()) std::filesystem::create_directories(applications, error);
  std::filesystem::create_directories(std::filesystem::path(mimeapps).parent_path(), error);
  // The entries are written before the list, so the list does not name a file that is still to
  // come.
  for (const auto& tie : ties) {
    ReplaceFile(applications + tie.entry,
                "[Desktop Entry]\nType=Application\nName=" + tie.name + "\nExec=" + tie.exec +
                    "\nMimeType=" + tie.mime + ";\nNoDisplay=true\n");
  }
  const std::string folder = std::filesystem::path(mimeapps).parent_path().string();
  // Held to the end of the function, so that reading, rewriting and removing count as one step for
  // others that take the same lock.
  FolderLock lock(folder);
  std::vector<std::string> stale;
  const std::optional<std::string> before = ReadWholeFile(mimeapps);
  const std::string updated = UpdateMimeApps(before.value_or(""), ties, &stale);
  // Every default is a key=value line, so text without '=' holds at most headers, comments and
  // blanks. With any tie present there is a '='.
  const bool no_entries = updated.find('=') == std::string::npos;
  if (no_entries && !stale.empty()) {
    std::filesystem::remove(mimeapps, error);  // only ours were in it
  } else if (before || !no_entries) {
    // An absent list is not created when there is nothing to put in it.
    ReplaceFile(mimeapps, updated);
  }
  for (const auto& entry : stale) {
    // An entry can be stale for one type yet still serve a tie for another; its file was written
    // above and must stay.
    bool still_used = false;
    for (const auto& tie : ties) still_used = still_used || tie.entry == entry;
    if (!still_used) std::filesystem::remove(applications + entry, error);
  }
}

}  // namespace plat
