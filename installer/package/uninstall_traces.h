// What the programs leave outside their folder that an uninstall takes back: the URL
// protocol and the .apk keys in the registry, the folders an install made that are empty
// again, and (purge only) the person's data, settings and the web view's storage.
#pragma once

#include <string>

// Removes the URL protocol when its command runs a program of folder, the compatibility mark
// of its GUI, and the .apk keys the association's removal left empty; then tells the desktop.
void RemoveRegistryTraces(const std::wstring& folder);

// Removes folder and the folders above it while they are empty, up to (not including) stop.
void RemoveEmptyFolders(const std::wstring& folder, const std::wstring& stop);

// The person's data folder, the registry (settings), and the web view's data and cache.
void RemovePersonalData();
