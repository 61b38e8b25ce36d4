/*
 * Finds the folders that callers ask for by CSIDL value or by %NAME% and gives their paths on this
 * system, with environment variables taking precedence over built-in defaults. The helpers in the
 * unnamed namespace work on UTF-8 strings, and the exported functions widen the result as their
 * last step. CSIDL requests and %NAME% expansion go through the same helpers, so both name the
 * same folders. Results are not cached, so a changed variable counts from the next call.
 */
#include "platform/file/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/text_case.h"
#include "platform/system/shell_notify.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

constexpr char kProductFolder[] = "Dunmerra";

// An unset variable and one set to nothing both give an empty string, so an empty override counts
// as none.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The size test keeps the root folder: "/" stays "/", while "/home/u//" becomes "/home/u".
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Home() {
  std::string home = Env("HOME");
  if (!home.empty()) return WithoutSlash(home);
  // getpwuid_r puts the strings that entry points to into this buffer, so pw_dir must be copied
  // out before the buffer goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return WithoutSlash(found->pw_dir);
  }
  return "/";
}

std::string AppDataFolder() {
  // $QUIL_APPDATA is the data folder itself, while $XDG_DATA_HOME is its parent: set to /tmp/d,
  // the first gives "/tmp/d/" and the second "/tmp/d/Dunmerra/".
  std::string folder = Env("QUIL_APPDATA");
  if (!folder.empty()) return WithSlash(folder);
  folder = Env("XDG_DATA_HOME");
  if (folder.empty()) folder = Home() + "/.local/share";
  return WithSlash(WithSlash(folder) + kProductFolder);
}

std::string ExePath() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

std::string ProgramFolder() {
  const std::string overridden = Env("QUIL_PROGRAM_DIR");
  if (!overridden.empty()) return WithSlash(overridden);
  return WithSlash(fs::path(ExePath()).parent_path().string());
}

// "Program Files": the system's /opt for root, the user's own ~/.local/opt otherwise;
// $QUIL_PROGRAM_FILES overrides both (tests install there).
std::string ProgramFilesFolder() {
  const std::string overridden = Env("QUIL_PROGRAM_FILES");
  if (!overridden.empty()) return WithoutSlash(overridden);
  // The effective user decides, so a program started through sudo gets /opt.
  return geteuid() == 0 ? "/opt" : Home() + "/.local/opt";
}

// The person's pictures folder as the desktop names it (the XDG user folders: a quoted
// "$HOME/..." or absolute path), else ~/Pictures when it exists, else the home folder.
std::string PicturesFolder() {
  const std::string home = Home();
  std::ifstream dirs(WideToUtf8(XdgConfigHome()) + "/user-dirs.dirs");
  // The opening quote is part of the key, so key.size() is the index of the value's first
  // character.
  const std::string key = "XDG_PICTURES_DIR=\"";
  for (std::string line; std::getline(dirs, line);) {
    // Without the length test, a line that ends right after the opening quote would pass, with
    // that quote taken for the closing one.
    if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line.back() != '"') continue;
    std::string folder;
    for (size_t i = key.size(); i + 1 < line.size(); ++i) {
      // A backslash is dropped and the character after it taken as it is. The bound keeps an
      // escape from pulling the closing quote into the value.
      if (line[i] == '\\' && i + 2 < line.size()) ++i;
      folder += line[i];
    }
    // The character after $HOME is checked so that "$HOMEPAGE/x" is not expanded. With the home
    // /home/u, "$HOME/Bilder" gives "/home/u/Bilder".
    if (folder.rfind("$HOME", 0) == 0 && (folder.size() == 5 || folder[5] == '/')) folder = home + folder.substr(5);
    // A relative path is passed over, and a later line may still give the folder.
    if (!folder.empty() && folder.front() == '/') return WithoutSlash(folder);
  }
  std::error_code error;
  return fs::is_directory(home + "/Pictures", error) ? home + "/Pictures" : home;
}

std::string TempFolder() {
  const std::string temp = Env("TMPDIR");
  return WithSlash(temp.empty() ? "/tmp" : temp);
}

// The folder of a CSIDL value without flags; empty for an unknown value.
std::string CsidlFolder(int csidl) {
  switch (csidl) {
    case CSIDL_APPDATA:
      // The slash has to go first: the parent_path of "/a/b/" is "/a/b", that of "/a/b" is "/a".
      return WithoutSlash(fs::path(WithoutSlash(AppDataFolder())).parent_path().string());
    case CSIDL_PROGRAM_FILES:
      return ProgramFilesFolder();
    case CSIDL_PROFILE:
      return Home();
    case CSIDL_MYPICTURES:
      return PicturesFolder();
    default:
      return {};
  }
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring GetAppDataFolder() { return Utf8ToWide(AppDataFolder()); }

std::wstring GetModuleFileName() {
  const std::string exe = ExePath();
  if (Env("QUIL_PROGRAM_DIR").empty()) return Utf8ToWide(exe);
  // The override changes the folder alone; the file name is still that of the real executable.
  return Utf8ToWide(ProgramFolder() + fs::path(exe).filename().string());
}

std::wstring GetProgramFolder() { return Utf8ToWide(ProgramFolder()); }

std::wstring GetHomeFolder() { return Utf8ToWide(Home()); }

std::wstring GetTempPath() { return Utf8ToWide(TempFolder()); }

HRESULT SHGetFolderPath(int csidl, std::wstring* path) {
  if (!path) return E_INVALIDARG;
  // The flag is masked off because CsidlFolder compares bare values.
  const std::string folder = CsidlFolder(csidl & ~CSIDL_FLAG_CREATE);
  if (folder.empty()) return E_INVALIDARG;
  if (csidl & CSIDL_FLAG_CREATE) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The check is on the folder and not on create_directories, which also returns false when the
    // folder was already there.
    if (!fs::is_directory(folder, error)) return E_FAIL;
  }
  *path = Utf8ToWide(folder);
  return S_OK;
}

BOOL SHGetSpecialFolderPath(std::wstring* path, int csidl, BOOL create) {
  return SUCCEEDED(SHGetFolderPath(csidl | (create ? CSIDL_FLAG_CREATE : 0), path)) ? TRUE : FALSE;
}

// Each pass takes the next pair of percent signs, copies the text before it and appends the value.
// Inserted values are not scanned again, so a percent sign inside one stays as it is.
std::wstring ExpandEnvironmentStrings(std::wstring_view text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find(L'%', i);
    const size_t close = open == std::wstring_view::npos ? open : text.find(L'%', open + 1);
    // A percent sign without a partner ends the loop, and the append after it copies the rest:
    // "50% off" comes back unchanged.
    if (close == std::wstring_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::wstring_view name = text.substr(open + 1, close - open - 1);
    i = close + 1;
    std::string value;
    if (EqualsIgnoringCase(name, L"APPDATA")) {
      // "%APPDATA%\Dunmerra" names the per-user data folder wherever $QUIL_APPDATA puts it.
      const std::wstring_view product = L"Dunmerra";
      const std::wstring_view rest = text.substr(i);
      // The product name must end the text or be followed by a separator, so
      // "%APPDATA%\DunmerraOld" takes the other branch and lands in the parent folder.
      if (rest.size() > product.size() && IsSeparator(rest[0]) &&
          EqualsIgnoringCase(rest.substr(1, product.size()), product) &&
          (rest.size() == product.size() + 1 || IsSeparator(rest[product.size() + 1]))) {
        value = WithoutSlash(AppDataFolder());
        // Skips the separator and the name but not what follows: with the data folder /d/,
        // "%APPDATA%\Dunmerra\a.ini" gives "/d\a.ini".
        i += product.size() + 1;
      } else {
        value = CsidlFolder(CSIDL_APPDATA);
      }
    } else if (EqualsIgnoringCase(name, L"TEMP") || EqualsIgnoringCase(name, L"TMP")) {
      value = WithoutSlash(TempFolder());
    } else if (EqualsIgnoringCase(name, L"USERPROFILE")) {
      value = Home();
    } else if (EqualsIgnoringCase(name, L"PROGRAMFILES")) {
      value = ProgramFilesFolder();
    } else {
      const std::string narrow = WideToUtf8(name);
      // The empty name in "%%" is not looked up, so both signs stay. Unlike the names above, these
      // are matched with regard to case.
      const char* found = name.empty() ? nullptr : std::getenv(narrow.c_str());
      if (!found) {
        // The closing sign is used up with its pair: when "nope" is not set, "%nope%TEMP%" stays
        // as written, because the last sign has no partner left.
        out.append(text.substr(open, close - open + 1));
        continue;
      }
      value = found;
    }
    out += Utf8ToWide(value);
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace plat
