/*
 * Maps skin and web page names to full paths, keeping one process-wide state behind a mutex.
 * Callers may set the folders at start. The first resource lookup then reads the folder's map, and
 * later lookups use the copy in memory. Setting the skin folder again drops that copy, so the next
 * lookup reads the new folder's file.
 */
#include "ui/base/skin.h"

#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"

namespace ui {
namespace {

struct Skin {
  std::mutex mutex;
  std::wstring folder;
  std::wstring web_folder;
  bool loaded = false;
  std::map<std::wstring, std::wstring> resources;  // "TYPE:id" -> file
};

// Allocated once and never deleted, so lookups made while other statics are destroyed still find
// it.
Skin& TheSkin() {
  static auto* skin = new Skin;
  return *skin;
}

std::wstring Upper(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

std::wstring Trim(const std::wstring& text) {
  const size_t start = text.find_first_not_of(L" \t\r");
  if (start == std::wstring::npos) return {};
  return text.substr(start, text.find_last_not_of(L" \t\r") - start + 1);
}

std::wstring DefaultFolder() { return plat::GetProgramFolder() + L"skin"; }

// The caller must hold the mutex. The flag is set before the file is opened, so a folder without a
// map is not tried again until SetSkinFolder.
void LoadMap(Skin& skin) {
  if (skin.loaded) return;
  skin.loaded = true;
  if (skin.folder.empty()) skin.folder = DefaultFolder();
  std::ifstream in(plat::WideToUtf8(skin.folder + L"/resources.ini"));
  std::string line;
  std::wstring section;
  while (std::getline(in, line)) {
    const std::wstring text = Trim(plat::Utf8ToWide(line));
    if (text.empty() || text[0] == L';') continue;
    if (text.front() == L'[' && text.back() == L']') {
      section = Upper(text.substr(1, text.size() - 2));
      continue;
    }
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos) continue;
    // Under [png], the line "12 = a.png" is stored as "PNG:12" -> "a.png"; a repeated key keeps
    // the last file.
    skin.resources[section + L":" + Trim(text.substr(0, equals))] = Trim(text.substr(equals + 1));
  }
}

}  // namespace

void SetSkinFolder(const std::wstring& folder) {
  auto& skin = TheSkin();
  std::lock_guard lock(skin.mutex);
  skin.folder = folder;
  skin.loaded = false;
  skin.resources.clear();
}

std::wstring GetSkinFolder() {
  auto& skin = TheSkin();
  std::lock_guard lock(skin.mutex);
  return skin.folder.empty() ? DefaultFolder() : skin.folder;
}

void SetWebPagesFolder(const std::wstring& folder) {
  auto& skin = TheSkin();
  std::lock_guard lock(skin.mutex);
  skin.web_folder = folder;
}

std::wstring GetWebPagesFolder() {
  auto& skin = TheSkin();
  std::lock_guard lock(skin.mutex);
  return skin.web_folder.empty() ? plat::GetProgramFolder() + L"pcskin/web" : skin.web_folder;
}

std::wstring ResolveSkinFile(const std::wstring& name) {
  if (name.empty()) return {};
  if (name[0] == L'/') return name;
  return GetSkinFolder() + L"/" + name;
}

std::wstring ResolveSkinResource(int id, const std::wstring& type) {
  auto& skin = TheSkin();
  std::wstring file;
  {
    // The lock ends with this block because ResolveSkinFile takes the same non-recursive mutex
    // through GetSkinFolder.
    std::lock_guard lock(skin.mutex);
    LoadMap(skin);
    const auto it = skin.resources.find(Upper(type) + L":" + std::to_wstring(id));
    if (it == skin.resources.end()) return {};
    file = it->second;
  }
  return ResolveSkinFile(file);
}

}  // namespace ui
