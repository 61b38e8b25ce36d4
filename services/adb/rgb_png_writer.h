// A PNG of 8-bit RGB rows built as its rows come: each piece of rows is compressed when it is
// added, so a picture that arrives in pieces is encoded while the rest is still on its way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/win_types.h"

class RgbPngWriter {
 public:
  RgbPngWriter(std::uint32_t width, std::uint32_t height);
  ~RgbPngWriter();
  RgbPngWriter(const RgbPngWriter&) = delete;
  RgbPngWriter& operator=(const RgbPngWriter&) = delete;

  // count rows of 3 * width bytes each, the picture's next rows; false for an empty picture,
  // more rows than its height, or a failed compression (the writer stays failed).
  bool AddRows(const plat::BYTE* rgb, std::uint32_t count);
  // Once every row was added: the whole file written to path (readable by this user only,
  // replacing an older file only when complete). False when rows are missing or the write fails.
  bool Finish(const std::wstring& path);

 private:
  struct Stream;

  // Compresses what the stream holds as input; flush ends the stream.
  bool Deflate(bool flush);
  void AddChunk(const char* type, const plat::BYTE* data, std::uint32_t length);

  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t rows_added_ = 0;
  bool failed_ = false;
  std::unique_ptr<Stream> stream_;
  // The file's bytes so far: signature, header and the finished data chunks.
  std::string file_;
};
