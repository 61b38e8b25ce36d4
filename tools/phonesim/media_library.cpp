/*
 * Builds the media list and the thumbnails from files on the host. A listing walks the folder
 * behind /sdcard, keeps the files whose extension is known and whose type matches, and sorts them
 * by an id hashed from the phone path; the reply then cuts a page out of that list and reads
 * metadata only for the rows it returns. Nothing is kept between requests except the constant
 * extension table, so paging relies on a path hashing to the same id in every scan.
 */
#include "tools/phonesim/media_library.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "platform/image/image.h"
#include "tools/phonesim/media_metadata.h"

namespace fs = std::filesystem;

namespace phonesim {
namespace {

// Counts the directory entries visited, folders and unknown files included, not the media files
// found.
constexpr size_t kScanMax = 200000;
constexpr size_t kPictureBytesMax = 64 << 20;
constexpr size_t kPicturePixelsMax = size_t{64} << 20;
constexpr unsigned kThumbSide = 256;

struct Kind {
  int type;  // 0 stands for "camera or pictures", by folder
  const char* mime;
};

const std::map<std::string, Kind>& Kinds() {
  static const std::map<std::string, Kind> kinds = {
      {"jpg", {0, "image/jpeg"}},       {"jpeg", {0, "image/jpeg"}},     {"png", {0, "image/png"}},
      {"gif", {0, "image/gif"}},        {"bmp", {0, "image/bmp"}},       {"webp", {0, "image/webp"}},
      {"mp3", {2, "audio/mpeg"}},       {"m4a", {2, "audio/mp4"}},       {"aac", {2, "audio/aac"}},
      {"ogg", {2, "audio/ogg"}},        {"flac", {2, "audio/flac"}},     {"wav", {2, "audio/x-wav"}},
      {"amr", {2, "audio/amr"}},        {"mp4", {3, "video/mp4"}},       {"3gp", {3, "video/3gpp"}},
      {"mkv", {3, "video/x-matroska"}}, {"mov", {3, "video/quicktime"}}, {"webm", {3, "video/webm"}},
      {"avi", {3, "video/avi"}},
  };
  return kinds;
}

std::string Extension(const fs::path& path) {
  std::string extension = path.extension().string();
  // extension() keeps the dot, while the table's keys have none and are lower case: "IMG.JPG"
  // gives "jpg".
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

const Kind* KindOf(const fs::path& path) {
  const auto found = Kinds().find(Extension(path));
  return found == Kinds().end() ? nullptr : &found->second;
}

int TypeOf(const Kind& kind, const std::string& phone_path) {
  if (kind.type != 0) return kind.type;
  // The trailing slash matters: "/sdcard/DCIM/a.jpg" is type 0, "/sdcard/DCIM2/a.jpg" is type 1.
  return phone_path.rfind("/sdcard/DCIM/", 0) == 0 ? 0 : 1;
}

// FNV-1a of the phone path, kept positive and within 31 bits (ids travel as 32-bit values).
int64_t IdOf(const std::string& phone_path) {
  uint32_t hash = 2166136261u;
  for (const char c : phone_path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  // 0 is replaced by 1, so an id is always positive and MediaListReply can use -1 for "no row".
  return (hash & 0x7FFFFFFF) == 0 ? 1 : (hash & 0x7FFFFFFF);
}

int64_t ModifiedMs(const std::string& host_path) {
  std::error_code error;
  const auto time = fs::last_write_time(host_path, error);
  // A file deleted since the scan gives 0 rather than an exception.
  if (error) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

std::string Stem(const std::string& phone_path) { return fs::path(phone_path).stem().string(); }

// Expects a file from ListMediaFiles and the type it was listed under: the result of KindOf is
// dereferenced unchecked, which holds because the scan keeps only known extensions. The type
// decides which metadata reader runs and which keys are added.
Poco::JSON::Object Row(const MediaFile& file, int type) {
  Poco::JSON::Object row;
  std::error_code error;
  const auto size = fs::file_size(file.host_path, error);
  const int64_t modified = ModifiedMs(file.host_path);
  row.set("origId", static_cast<Poco::Int64>(file.id));
  row.set("size", static_cast<Poco::Int64>(error ? 0 : size));
  row.set("dataPath", file.phone_path);
  row.set("displayName", fs::path(file.phone_path).filename().string());
  row.set("mimeType", std::string(KindOf(file.phone_path)->mime));
  row.set("title", Stem(file.phone_path));
  int64_t date_taken = modified;
  if (type == 2) {
    const SongInfo song = ReadSongInfo(file.host_path);
    if (!song.title.empty()) row.set("title", song.title);
    row.set("artist", song.artist);
    row.set("album", song.album);
    row.set("duration", static_cast<Poco::Int64>(song.duration_ms));
  } else if (type == 3) {
    row.set("duration", static_cast<Poco::Int64>(ReadVideoDuration(file.host_path)));
    row.set("orentation", 0);
    row.set("width", 0);
    row.set("height", 0);
  } else {
    const PictureInfo picture = ReadPictureInfo(file.host_path);
    // The EXIF date wins over the file's modification time, which is used when there is none.
    if (picture.date_taken != 0) date_taken = picture.date_taken;
    row.set("orentation", picture.orientation);
    row.set("width", picture.width);
    row.set("height", picture.height);
  }
  row.set("dateTaken", static_cast<Poco::Int64>(date_taken));
  if (type != 2) row.set("modi", static_cast<Poco::Int64>(modified));
  return row;
}

}  // namespace

std::vector<MediaFile> ListMediaFiles(const Phone& phone, int type) {
  std::vector<MediaFile> files;
  const std::string root = phone.HostPath("/sdcard");
  std::error_code error;
  if (type < 0 || type > 3 || root.empty() || !fs::is_directory(root, error)) return files;
  size_t seen = 0;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end && seen < kScanMax; it.increment(error), ++seen) {
    // Symbolic links are skipped, as is an entry whose status cannot be read; the next increment
    // overwrites error, so such an entry does not end the scan.
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    const Kind* kind = KindOf(it->path());
    if (kind == nullptr) continue;
    // Swaps the host prefix for the phone's: with root /tmp/p/sdcard, /tmp/p/sdcard/Music/a.mp3
    // becomes /sdcard/Music/a.mp3. This needs a root without a trailing slash.
    const std::string phone_path = "/sdcard" + it->path().generic_string().substr(root.size());
    if (TypeOf(*kind, phone_path) != type) continue;
    files.push_back({IdOf(phone_path), phone_path, it->path().string()});
  }
  std::sort(files.begin(), files.end(), [](const MediaFile& a, const MediaFile& b) { return a.id < b.id; });
  return files;
}

std::string MediaListReply(const Phone& phone, int type, int64_t begid, int rownum) {
  const std::vector<MediaFile> files = ListMediaFiles(phone, type);
  Poco::JSON::Array data;
  int64_t first = -1, last = -1;
  for (const MediaFile& file : files) {
    // begid is inclusive, so the page after one ending at endId starts at endId + 1. With ids 5, 9
    // and 12, begid 6 and rownum 1, the page holds 9 alone and total is still 3.
    if (file.id < begid) continue;
    if (static_cast<int>(data.size()) >= rownum) break;
    if (first < 0) first = file.id;
    last = file.id;
    data.add(Row(file, type));
  }
  Poco::JSON::Object reply;
  reply.set("result", 0);
  reply.set("total", static_cast<int>(files.size()));
  reply.set("beginId", static_cast<Poco::Int64>(first));
  reply.set("endId", static_cast<Poco::Int64>(last));
  reply.set("data", data);
  std::ostringstream out;
  reply.stringify(out);
  return out.str();
}

std::string MakeThumbnail(const std::string& host_path, bool video) {
  plat::Image image;
  if (video) {
    image = plat::Image(160, 90);
    for (unsigned y = 0; y < 90; ++y) {
      for (unsigned x = 0; x < 160; ++x) image.SetPixel(x, y, {96, 96, 96, 255});
    }
  } else {
    std::error_code error;
    const auto size = fs::file_size(host_path, error);
    // The size is checked first, so a file over the limit is not loaded into memory.
    const auto bytes = error || size > kPictureBytesMax ? std::nullopt : ReadFile(host_path);
    if (!bytes || !image.LoadFromMemory(bytes->data(), bytes->size(), kPicturePixelsMax)) return "";
    const unsigned longer = std::max(image.GetWidth(), image.GetHeight());
    if (longer > kThumbSide) {
      // Scales both sides by 256 / longer: 4000 x 3000 becomes 256 x 192. The minimum of 1 keeps a
      // very narrow picture from getting a side of 0, as 10000 x 20 would (20 * 256 / 10000 = 0).
      image.Resize(std::max(1u, image.GetWidth() * kThumbSide / longer),
                   std::max(1u, image.GetHeight() * kThumbSide / longer));
    }
  }
  std::vector<plat::BYTE> encoded;
  if (!image.Encode(plat::ImageFormat::Jpeg, &encoded)) return "";
  return std::string(encoded.begin(), encoded.end());
}

}  // namespace phonesim
