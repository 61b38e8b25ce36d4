// The ".apk" file type and the one-click URL protocol "DaskAppSetup", tied to the GUI program
// in the registry: checks, registration (soft: the open-with lists; full: the type itself)
// and removal. Every failing registry step logs its line with the error code and leaves what
// was already written. After a full registration the desktop is told (the layer's
// association-changed notice mirrors the ties into its own files).
#pragma once

#include <string>

#include "platform/registry/registry.h"

inline constexpr wchar_t kApkProgId[] = L"QuilAPK";
inline constexpr wchar_t kApkExtension[] = L".apk";
inline constexpr wchar_t kClassesKey[] = L"SOFTWARE\\Classes";
inline constexpr wchar_t kApkProgIdCommandKey[] = L"SOFTWARE\\Classes\\QuilApk\\Shell\\Open\\Command";
inline constexpr wchar_t kApkProgIdKey[] = L"SOFTWARE\\Classes\\QuilApk";
inline constexpr wchar_t kFileExtsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
inline constexpr wchar_t kApkFileExtsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.apk";
inline constexpr wchar_t kOpenWithProgidsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.apk\\OpenWithProgids";
inline constexpr wchar_t kOpenWithListKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.apk\\OpenWithList";
inline constexpr wchar_t kUserChoiceKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.apk\\UserChoice";
inline constexpr wchar_t kCompatibilityKey[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
inline constexpr wchar_t kUrlProtocolName[] = L"DaskAppSetup";
inline constexpr wchar_t kUrlProtocolTitle[] = L"URL:DaskAppSetup Protocol";
inline constexpr wchar_t kOpenCaption[] = L"使用Dunmerra安装";
inline constexpr wchar_t kGuiProgramName[] = L"Quillmate.exe";
inline constexpr wchar_t kAssociationIcon[] = L"daskappsetup.ico";
inline constexpr wchar_t kMruLetters[] = L"abcdefghijklmnopqrstuvwxyz";

// IsApkRelated results.
inline constexpr int kApkRelationError = 0;
inline constexpr int kApkRelationNone = 1;
inline constexpr int kApkRelationOurs = 2;
inline constexpr int kApkRelationOther = 3;

class CApkAssociation {
 public:
  // Icon and program in the program folder; the open command is "<program> %1".
  CApkAssociation();

  int IsApkRelated() const;
  bool IsOpenCommandCurrent() const;
  bool IsInOpenWithList(plat::HKEY open_with_list, const std::wstring& mru_list) const;

  bool SetQuilApkRegInHKLM() const;
  bool SetQuilApkCompatibility() const;
  bool AddToOpenWithProgids() const;
  bool AddToOpenWithList() const;
  bool EnsureFileExtsKeys() const;
  bool AddToOpenWith() const;

  bool SetApkRelateQuilApk() const;
  bool SetQuilApkAsUserDefaultChoice() const;
  bool ApkRelatedQuilApk() const;

  bool DeleteQuilApkForUserChoice() const;
  bool DeleteQuilApkForOpenList() const;
  bool DeleteQuilApkForApkReleate() const;
  bool DeleteQuilApkForQuilApkKey() const;

  const std::wstring& IconPath() const { return icon_path_; }
  const std::wstring& ProgramPath() const { return program_path_; }
  const std::wstring& OpenCommand() const { return open_command_; }

 private:
  bool DeleteProgIdKey() const;

  std::wstring icon_path_;
  std::wstring program_path_;
  std::wstring open_command_;
};

// The full take-over of the type (CApkAssociation::ApkRelatedQuilApk).
bool ApkRelatedQuilApk();
// True when HKCR "DaskAppSetup" is registered with a command containing the install path.
bool IsURLProtocolRelated();
// Registers the protocol with the caller's command, then tells the desktop.
bool RelatedURLProtocol(const std::wstring& command);
// The first letter of a..z missing from text; empty when all 26 occur.
std::wstring FirstFreeMruLetter(const std::wstring& text);
