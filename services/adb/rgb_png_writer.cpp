#include "services/adb/rgb_png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"

namespace {

constexpr plat::BYTE kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kChunkBytes = 1u << 16;
constexpr plat::BYTE kBitDepth = 8;
constexpr plat::BYTE kColourTypeRgb = 2;
// Every row is stored as its difference from the row above (filter "up"): the flat areas and
// repeated rows of a screen become runs of zeros, which the fastest level packs small and
// fast enough to keep up with the pixels as they come.
constexpr plat::BYTE kFilterUp = 2;
constexpr int kLevel = Z_BEST_SPEED;

void AppendUInt32BE(std::string* out, std::uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                        static_cast<char>(value)};
  out->append(bytes, sizeof(bytes));
}

}  // namespace

struct RgbPngWriter::Stream {
  z_stream z{};
  bool open = false;
  std::vector<plat::BYTE> out = std::vector<plat::BYTE>(kChunkBytes);
  // The row above the next one (zeros above the top row), and a row as it is compressed: its
  // filter byte and its differences.
  std::vector<plat::BYTE> last_row;
  std::vector<plat::BYTE> filtered;
  ~Stream() {
    if (open) deflateEnd(&z);
  }
};

RgbPngWriter::RgbPngWriter(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), stream_(std::make_unique<Stream>()) {
  failed_ = width == 0 || height == 0 || width > (UINT32_MAX - 1) / 3 || deflateInit(&stream_->z, kLevel) != Z_OK;
  if (failed_) return;
  stream_->open = true;
  stream_->last_row.assign(size_t{width} * 3, 0);
  stream_->filtered.resize(size_t{width} * 3 + 1);
  stream_->z.next_out = stream_->out.data();
  stream_->z.avail_out = kChunkBytes;
  file_.append(reinterpret_cast<const char*>(kSignature), sizeof(kSignature));
  std::string header;
  AppendUInt32BE(&header, width);
  AppendUInt32BE(&header, height);
  // Bit depth, colour type, compression, filter method, no interlace.
  header += {static_cast<char>(kBitDepth), static_cast<char>(kColourTypeRgb), 0, 0, 0};
  AddChunk("IHDR", reinterpret_cast<const plat::BYTE*>(header.data()), static_cast<std::uint32_t>(header.size()));
}

RgbPngWriter::~RgbPngWriter() = default;

void RgbPngWriter::AddChunk(const char* type, const plat::BYTE* data, std::uint32_t length) {
  AppendUInt32BE(&file_, length);
  file_.append(type, 4);
  if (length > 0) file_.append(reinterpret_cast<const char*>(data), length);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (length > 0) crc = crc32(crc, data, length);
  AppendUInt32BE(&file_, static_cast<std::uint32_t>(crc));
}

bool RgbPngWriter::Deflate(bool flush) {
  z_stream& z = stream_->z;
  for (;;) {
    const int result = deflate(&z, flush ? Z_FINISH : Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
    const bool full = z.avail_out == 0;
    const std::uint32_t produced = kChunkBytes - z.avail_out;
    if (produced > 0 && (full || (flush && result == Z_STREAM_END))) {
      AddChunk("IDAT", stream_->out.data(), produced);
      z.next_out = stream_->out.data();
      z.avail_out = kChunkBytes;
    }
    if (flush ? result == Z_STREAM_END : (z.avail_in == 0 && !full)) return true;
  }
}

bool RgbPngWriter::AddRows(const plat::BYTE* rgb, std::uint32_t count) {
  if (failed_ || count > height_ - rows_added_) {
    failed_ = true;
    return false;
  }
  const size_t row_bytes = size_t{width_} * 3;
  std::vector<plat::BYTE>& filtered = stream_->filtered;
  for (std::uint32_t row = 0; row < count && !failed_; ++row) {
    const plat::BYTE* pixels = rgb + row * row_bytes;
    const plat::BYTE* above = row == 0 ? stream_->last_row.data() : pixels - row_bytes;
    filtered[0] = kFilterUp;
    for (size_t i = 0; i < row_bytes; ++i) filtered[i + 1] = static_cast<plat::BYTE>(pixels[i] - above[i]);
    stream_->z.next_in = filtered.data();
    stream_->z.avail_in = static_cast<uInt>(filtered.size());
    failed_ = !Deflate(false);
  }
  // The next piece's first row is filtered against this piece's last.
  if (count > 0) std::copy_n(rgb + (count - 1) * row_bytes, row_bytes, stream_->last_row.begin());
  rows_added_ += count;
  return !failed_;
}

bool RgbPngWriter::Finish(const std::wstring& path) {
  if (failed_ || rows_added_ != height_ || path.empty()) return false;
  stream_->z.avail_in = 0;
  if (!Deflate(true)) return false;
  AddChunk("IEND", nullptr, 0);
  return plat::ReplaceFile(plat::WideToUtf8(path), file_, /*durable=*/false);
}
