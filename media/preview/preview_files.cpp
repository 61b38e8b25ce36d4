/*
 * Names, checks and decodes the preview's pictures on disk, and makes the turned copies. Nothing
 * is kept in memory between calls: the paths follow from folder, id and rotation, and a turned
 * copy found on disk is used again without being compared with its source. ForgetUprightPicture
 * therefore has to run when a pulled file changes, or the old picture stays in view. Measuring and
 * turning both decode through LoadPicture, which applies the size limits.
 */
#include "media/preview/preview_files.h"

#include <vector>

#include "foundation/utility/image_utils.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/file/file_reader.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/image/image.h"

namespace {

// A phone's picture is read whole, and decoded only up to a size a phone takes.
constexpr plat::INT64 kMaxPictureBytes = 128LL * 1024 * 1024;
constexpr std::size_t kMaxPicturePixels = 64u * 1024 * 1024;
constexpr int kQuarterTurns[] = {0, 90, 180, 270};

// Text from a device as one folder name that stays inside its parent.
std::wstring FolderName(const std::wstring& text) {
  std::wstring name = text;
  for (wchar_t& c : name) {
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) c = L'_';
  }
  // These names would mean the parent folder itself or the one above it; the prefix turns ".."
  // into "_..".
  if (name.empty() || name == L"." || name == L"..") name = L"_" + name;
  return name;
}

// The remainder keeps the sign in C++, so 360 is added before the second one: -90 gives 270, 450
// gives 90.
int NormalRotation(int rotation) { return ((rotation % 360) + 360) % 360; }

std::wstring UprightPath(const std::wstring& device_folder, plat::INT64 id, int rotation) {
  return device_folder + L"upright/" + std::to_wstring(id) + L"-" + std::to_wstring(rotation) + L".jpg";
}

bool LoadPicture(const std::wstring& path, plat::Image* image) {
  plat::FileReader file(path);
  // A file that did not open gets -1 and fails the same test as an empty one.
  const plat::INT64 size = file.is_open() ? file.Size() : -1;
  if (size <= 0 || size > kMaxPictureBytes) return false;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  std::size_t read = 0;
  // A read may return less than asked for; one that returns nothing before the end fails the load,
  // so a partly read picture is not decoded.
  while (read < bytes.size()) {
    const std::size_t got = file.Read(bytes.data() + read, bytes.size() - read);
    if (got == 0) return false;
    read += got;
  }
  return image->LoadFromMemory(bytes.data(), bytes.size(), kMaxPicturePixels);
}

}  // namespace

std::wstring PreviewDeviceFolder(const std::wstring& serial) {
  return CUtilityFuncs::GetAppDataPath(L"preview/" + FolderName(serial) + L"/");
}

std::wstring PreviewFolderOf(const std::wstring& device_folder, plat::INT64 id) {
  const std::wstring folder = device_folder + std::to_wstring(id) + L"/";
  CUtilityFuncs::CreateDirectories(folder);
  return folder;
}

std::wstring PreviewFileOf(const std::wstring& folder, const std::wstring& data_path) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0: the whole path is taken as the
  // name.
  const std::wstring name = data_path.substr(data_path.rfind(L'/') + 1);
  return plat::IsPlainFileName(name) ? folder + name : L"";
}

bool IsPreviewFileComplete(const std::wstring& path, plat::INT64 expected) {
  plat::WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !plat::GetFileAttributesEx(path, &data) ||
      (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  const plat::INT64 size = (static_cast<plat::INT64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size >= expected;
}

bool MeasurePicture(const std::wstring& path, int* width, int* height) {
  plat::Image image;
  if (!LoadPicture(path, &image)) return false;
  *width = static_cast<int>(image.GetWidth());
  *height = static_cast<int>(image.GetHeight());
  return true;
}

std::wstring UprightPicture(const std::wstring& device_folder, plat::INT64 id, const std::wstring& pulled,
                            int rotation) {
  rotation = NormalRotation(rotation);
  if (rotation == 0) return pulled;
  if (rotation % 90 != 0) return L"";
  const std::wstring upright = UprightPath(device_folder, id, rotation);
  // Expecting one byte makes an empty file count as absent, so it is made again.
  if (IsPreviewFileComplete(upright, 1)) return upright;
  plat::Image image;
  if (!LoadPicture(pulled, &image)) return L"";
  RotateImage(&image, rotation);
  CUtilityFuncs::CreateDirectories(device_folder + L"upright/");
  return image.Save(upright, plat::ImageFormat::Jpeg) ? upright : L"";
}

std::wstring UprightThumbnail(const std::wstring& thumb, plat::INT64 id, int rotation) {
  const size_t slash = thumb.rfind(L'/');
  if (slash == std::wstring::npos) return thumb;
  // For "t/5.jpg", id 5 and rotation 90 the copy is "t/upright/5-90.jpg".
  const std::wstring upright = UprightPicture(thumb.substr(0, slash + 1), id, thumb, rotation);
  return upright.empty() ? thumb : upright;
}

void ForgetUprightPicture(const std::wstring& device_folder, plat::INT64 id) {
  // The rotation of earlier copies is not known here, so each quarter turn is tried.
  for (const int rotation : kQuarterTurns) {
    if (rotation != 0) plat::DeleteFile(UprightPath(device_folder, id, rotation));
  }
}
