/*
 * Scales a picture until one side fills the preview box, and centres the other side with padding.
 */
#include "media/preview/preview_geometry.h"

#include <utility>

bool FitPreview(int width, int height, int orientation, PreviewFit* fit) {
  if (width <= 0 || height <= 0 || fit == nullptr) return false;
  // Both 90 and 270 leave 90 here, and so does -90.
  if (((orientation % 360) + 360) % 180 == 90) std::swap(width, height);
  // The ratio and the box's ratio as the single-precision values they were always compared as.
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  const float box_ratio = static_cast<float>(kPreviewBoxWidth) / static_cast<float>(kPreviewBoxHeight);
  *fit = PreviewFit{};
  // A 1000 x 500 picture has ratio 2 against about 1.34: 582 x 291, top 72. Turned a quarter, it
  // becomes 217 x 435, left 182.
  if (ratio > box_ratio) {
    fit->width = kPreviewBoxWidth;
    fit->height = static_cast<int>(static_cast<float>(kPreviewBoxWidth) / ratio);
    fit->top = (kPreviewBoxHeight - fit->height) / 2;
  } else {
    fit->height = kPreviewBoxHeight;
    fit->width = static_cast<int>(ratio * static_cast<float>(kPreviewBoxHeight));
    fit->left = (kPreviewBoxWidth - fit->width) / 2;
  }
  return true;
}
