/*
 * Converts whole strings to gzip and back through zlib. Both functions clear out first and fill it
 * only once zlib has reported Z_STREAM_END, so a failed call leaves it empty; for the same reason
 * the input must not be the string out points to.
 */
#include "devicelink/download/gzip_codec.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr int kGzipWindowBits = 31;
constexpr std::size_t kInflateStep = 32768;

}  // namespace

bool GzipCompress(const std::string& text, std::string* out) {
  out->clear();
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  std::string buffer(text.size() + 128, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
  stream.avail_out = static_cast<uInt>(buffer.size());
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  buffer.resize(produced);
  *out = std::move(buffer);
  return true;
}

bool GzipDecompress(const std::string& data, std::string* out, std::size_t max_size) {
  out->clear();
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return false;
  std::string buffer(kInflateStep, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    // Grows only when full: 32768, 65536 and so on, nine doublings to the default limit of
    // 16777216. A full buffer at the limit leaves the loop with Z_OK, which counts as failure
    // below.
    if (stream.total_out == buffer.size()) {
      if (buffer.size() >= max_size) break;
      buffer.resize(std::min(buffer.size() * 2, max_size));
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(buffer.size() - stream.total_out,
                                                               kInflateStep));
    result = inflate(&stream, Z_NO_FLUSH);
    // Input that ends early cannot progress and yields Z_BUF_ERROR, so the loop ends rather than
    // spinning.
    if (result != Z_OK && result != Z_STREAM_END) break;
  }
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  buffer.resize(produced);
  *out = std::move(buffer);
  return true;
}
