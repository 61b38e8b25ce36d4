#include "foundation/web/icon_cache.h"

#include "foundation/web/http_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/locked_file.h"

namespace {

const wchar_t kDefaultIconAttr[] = L"res='167' restype='PNG'";

// The cache file for an icon URL; empty when the URL names no plain file. The name comes from
// the web and must stay inside the folder.
std::wstring CachedIconPath(const std::wstring& url) {
  const std::size_t slash = url.rfind(L'/');
  if (slash == std::wstring::npos) return L"";
  const std::wstring name = url.substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") return L"";
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || c == L'\\') return L"";
  }
  return CUtilityFuncs::GetAppDataPath(L"pic/") + name;
}

}  // namespace

std::wstring IconCachePath(const std::wstring& url) { return IsWebUrl(url) ? CachedIconPath(url) : L""; }

plat::DWORD GetFileSize32(const std::wstring& path) {
  plat::WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !plat::GetFileAttributesEx(path, &data) ||
      (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY)) {
    return 0;
  }
  return data.nFileSizeLow;
}

bool PicFileExists(const std::wstring& url, std::wstring* local_path) {
  const std::wstring path = CachedIconPath(url);
  if (path.empty() || !plat::PathFileExists(path)) return false;
  if (local_path) *local_path = path;
  return true;
}

bool DownloadPicFile(const std::wstring& url, std::wstring& localPath, std::int64_t timeout_us,
                     std::size_t max_bytes) {
  const std::wstring path = CachedIconPath(url);
  if (path.empty()) return false;
  std::string body;
  if (!HttpGet(WStringToAnsi(url), body, timeout_us, max_bytes) || body.empty()) return false;
  // Written beside and renamed over the target: a reader never sees half an icon.
  if (!plat::ReplaceFile(plat::WideToUtf8(path), body)) return false;
  localPath = path;
  return true;
}

std::wstring GetIconImageAttr(const std::wstring& icon) {
  // A file of the cache is named after its own last segment, as a URL's copy is.
  const std::wstring path = IsWebUrl(icon) ? CachedIconPath(icon) : icon;
  if (path.empty() || path != CachedIconPath(path) || GetFileSize32(path) == 0) return kDefaultIconAttr;
  return path;
}
