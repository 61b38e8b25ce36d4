// Images: decode PNG, JPEG and BMP from a file or memory, turn by quarter turns, resize,
// crop, and encode JPEG or PNG. Pixels are 8-bit RGBA, not premultiplied, rows top-down.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

enum class ImageFormat { Unknown, Png, Jpeg, Bmp };

// The rotate-flip types callers pass (clockwise turns, no flip).
enum RotateFlipType : int {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
};

// An encoder as the image library lists it; callers pick one by MIME type.
struct ImageCodecInfo {
  CLSID Clsid;
  std::wstring MimeType;
  ImageFormat Format = ImageFormat::Unknown;
};

// The available encoders: "image/jpeg" and "image/png".
const std::vector<ImageCodecInfo>& GetImageEncoders();

struct Rgba {
  BYTE r = 0;
  BYTE g = 0;
  BYTE b = 0;
  BYTE a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Image {
 public:
  static constexpr int kDefaultJpegQuality = 90;

  Image() = default;
  // A width x height image of transparent black; an empty image when either is 0.
  Image(UINT width, UINT height);

  // Replace the image by the decoded file or bytes; on failure the image is left empty.
  // The format is recognised from the first bytes, not from the file name.
  bool LoadFromFile(const std::wstring& path);
  bool LoadFromMemory(const void* data, std::size_t size);
  // As above, but a picture of more than max_pixels pixels is refused before it is decoded.
  bool LoadFromMemory(const void* data, std::size_t size, std::size_t max_pixels);

  bool IsEmpty() const { return width_ == 0 || height_ == 0; }
  UINT GetWidth() const { return width_; }
  UINT GetHeight() const { return height_; }

  // Row-major RGBA, 4 * width bytes per row.
  BYTE* Data() { return pixels_.data(); }
  const BYTE* Data() const { return pixels_.data(); }
  Rgba GetPixel(UINT x, UINT y) const;
  void SetPixel(UINT x, UINT y, Rgba color);

  // Turns the image clockwise; an unknown type does nothing.
  void RotateFlip(RotateFlipType type);
  // Scales to width x height (area average when shrinking, bilinear when enlarging).
  // FALSE for a zero size or an empty image.
  BOOL Resize(UINT width, UINT height);
  // Scales to width x height and keeps only the rectangle (x, y, crop_width, crop_height) of
  // the result, the same pixels as Resize then Crop, working out only those kept. FALSE
  // (image unchanged) for an empty image or a rectangle that is empty or leaves the result.
  BOOL ResizeAndCrop(UINT width, UINT height, UINT x, UINT y, UINT crop_width, UINT crop_height);
  // Keeps the rectangle; FALSE (image unchanged) when it is empty or leaves the image.
  BOOL Crop(UINT x, UINT y, UINT width, UINT height);

  // Encoding; JPEG drops the alpha channel. quality is 1-100 (JPEG only).
  bool Encode(ImageFormat format, std::vector<BYTE>* out, int quality = kDefaultJpegQuality) const;
  // Writes the encoded image to a new file that replaces the old one only when complete.
  bool Save(const std::wstring& path, ImageFormat format, int quality = kDefaultJpegQuality) const;
  // Save with the encoder of a class id from GetImageEncoders; FALSE for an unknown one.
  bool Save(const std::wstring& path, const CLSID& encoder, int quality = kDefaultJpegQuality) const;

 private:
  UINT width_ = 0;
  UINT height_ = 0;
  std::vector<BYTE> pixels_;
};

// The format the bytes start with.
ImageFormat DetectImageFormat(const void* data, std::size_t size);

}  // namespace plat
