#include "foundation/web/icon_cache.h"

#include "foundation/base/string_utils.h"
#include "foundation/web/http_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/locked_file.h"

namespace {

const wchar_t kDefaultIconAttr[] = L"res='167' restype='PNG'";

std::wstring PicFolder() { return CUtilityFuncs::GetAppDataPath(L"pic/"); }

// Whether path is a file directly in "pic" with a plain name (also one stored earlier under a
// name taken from its URL).
bool IsPicFile(const std::wstring& path) {
  const std::wstring folder = PicFolder();
  if (!path.starts_with(folder)) return false;
  return plat::IsPlainFileName(std::wstring_view(path).substr(folder.size()));
}

}  // namespace

// Named by the URL's digest: two URLs that differ only in their query keep two files.
std::wstring IconCachePath(const std::wstring& url) {
  if (!IsWebUrl(url)) return L"";
  std::string digest;
  Md5Hex(plat::WideToUtf8(url), digest);
  return digest.empty() ? L"" : PicFolder() + plat::Utf8ToWide(digest);
}

plat::DWORD GetFileSize32(const std::wstring& path) {
  plat::WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !plat::GetFileAttributesEx(path, &data) ||
      (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY)) {
    return 0;
  }
  return data.nFileSizeLow;
}

bool PicFileExists(const std::wstring& url, std::wstring* local_path) {
  const std::wstring path = IconCachePath(url);
  if (path.empty() || !plat::PathFileExists(path)) return false;
  if (local_path) *local_path = path;
  return true;
}

bool DownloadPicFile(const std::wstring& url, std::wstring& localPath, std::int64_t timeout_us,
                     std::size_t max_bytes) {
  const std::wstring path = IconCachePath(url);
  if (path.empty()) return false;
  std::string body;
  if (!HttpGet(plat::WideToUtf8(url), body, timeout_us, max_bytes) || body.empty()) return false;
  // Written beside and renamed over the target: a reader never sees half an icon.
  if (!plat::ReplaceFile(plat::WideToUtf8(path), body)) return false;
  localPath = path;
  return true;
}

std::wstring GetIconImageAttr(const std::wstring& icon) {
  const std::wstring path = IsWebUrl(icon) ? IconCachePath(icon) : icon;
  if (!IsPicFile(path) || GetFileSize32(path) == 0) return kDefaultIconAttr;
  return path;
}
