// The skin folder: layouts and images by file name, and resource numbers mapped to files by
// the folder's "resources.ini" (a section per resource type: [XML], [PNG], ...).
#pragma once

#include <string>

namespace ui {

// The folder ("<program folder>/skin" until set).
void SetSkinFolder(const std::wstring& folder);
std::wstring GetSkinFolder();
// The full path of a file of the skin (an absolute path stays); empty for an empty name.
std::wstring ResolveSkinFile(const std::wstring& name);
// The program's own web pages ("<program folder>/pcskin/web" until set): the only files the
// local-page scheme serves.
void SetWebPagesFolder(const std::wstring& folder);
std::wstring GetWebPagesFolder();

// The full path of resource id of a type, or empty when the map does not list it.
std::wstring ResolveSkinResource(int id, const std::wstring& type);

}  // namespace ui
