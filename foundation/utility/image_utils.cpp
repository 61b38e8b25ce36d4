/*
 * Finds the JPEG encoder among the platform's image codecs and turns images in quarter steps.
 */
#include "foundation/utility/image_utils.h"

int GetJpegEncoderClsid(plat::CLSID* clsid) {
  if (clsid == nullptr) return 0;
  for (const auto& codec : plat::GetImageEncoders()) {
    if (codec.MimeType == L"image/jpeg") {
      *clsid = codec.Clsid;
      return 1;
    }
  }
  return 0;
}

void RotateImage(plat::Image* image, int angle) {
  if (image == nullptr || angle % 90 != 0) return;
  // The remainder keeps the sign, so -450 becomes -90 and then 270.
  angle %= 360;
  if (angle < 0) angle += 360;
  image->RotateFlip(static_cast<plat::RotateFlipType>(angle / 90));
}
