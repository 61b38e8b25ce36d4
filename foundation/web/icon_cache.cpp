#include "foundation/web/icon_cache.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/TemporaryFile.h>

#include "foundation/web/http_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/code_page.h"
#include "platform/file_util.h"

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

bool IsWebUrl(const std::wstring& text) {
  return text.starts_with(L"http://") || text.starts_with(L"https://");
}

// Writes the bytes to a new file beside the target, then renames it over the target.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const std::string target = plat::WideToUtf8(path);
  const std::string folder = target.substr(0, target.rfind('/') + 1);
  std::string temp;
  try {
    temp = Poco::TemporaryFile::tempName(folder);
    {
      Poco::FileOutputStream out(temp);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) throw Poco::WriteFileException(temp);
    }
    Poco::File(temp).renameTo(target);
    return true;
  } catch (...) {
    try {
      if (!temp.empty()) Poco::File(temp).remove();
    } catch (...) {
    }
    return false;
  }
}

}  // namespace

plat::DWORD GetFileSize32(const std::wstring& path) {
  if (path.empty()) return 0;
  try {
    const Poco::File file(plat::WideToUtf8(path));
    if (!file.exists() || !file.isFile()) return 0;
    return static_cast<plat::DWORD>(file.getSize() & 0xFFFFFFFF);
  } catch (...) {
    return 0;
  }
}

bool PicFileExists(const std::wstring& url, std::wstring* local_path) {
  const std::wstring path = CachedIconPath(url);
  if (path.empty() || !plat::PathFileExists(path)) return false;
  if (local_path) *local_path = path;
  return true;
}

bool DownloadPicFile(const std::wstring& url, std::wstring& localPath) {
  const std::wstring path = CachedIconPath(url);
  if (path.empty()) return false;
  std::string body;
  if (!HttpGet(WStringToAnsi(url), body) || body.empty()) return false;
  if (!WriteWholeFile(path, body)) return false;
  localPath = path;
  return true;
}

std::wstring GetIconImageAttr(const std::wstring& icon) {
  if (icon.empty()) return kDefaultIconAttr;
  if (!IsWebUrl(icon)) return GetFileSize32(icon) != 0 ? icon : kDefaultIconAttr;
  std::wstring path;
  if (PicFileExists(icon, &path) && GetFileSize32(path) != 0) return path;
  if (DownloadPicFile(icon, path)) return path;
  return kDefaultIconAttr;
}
