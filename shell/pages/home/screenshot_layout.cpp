#include "shell/pages/home/screenshot_layout.h"

#include <algorithm>

ui::RECT PlaceModelPicture(const ui::RECT& area, int image_width, int image_height, ScreenBox* box) {
  ui::RECT rect{area.left, area.top, area.left, area.top + kFrameHeight};
  if (image_width <= 0 || image_height <= 0) {
    rect.left = area.left + kStockFrameLeft;
    rect.right = rect.left + kStockFrameWidth;
    return rect;
  }
  const int width = static_cast<int>(static_cast<long long>(image_width) * kFrameHeight / image_height);
  if (width <= kFrameAreaWidth) {
    rect.left = area.left + (kFrameAreaWidth - width) / 2;
    rect.right = rect.left + width;
    return rect;
  }
  // Landscape: the area's width, the height that keeps the proportions.
  const int height = static_cast<int>(static_cast<long long>(image_height) * kFrameAreaWidth / image_width);
  rect.right = area.left + kFrameAreaWidth;
  rect.top = area.top + (kFrameHeight - height) / 2;
  rect.bottom = rect.top + height;
  if (box) {
    box->width = box->width * height / kFrameHeight;
    box->height = box->height * height / kFrameHeight;
    box->top = rect.top - area.top + box->top * height / kFrameHeight;
  }
  return rect;
}

ui::RECT PlaceScreenshot(const ui::RECT& area, const ui::RECT& frame, bool stock_frame, const ScreenBox& box,
                         int shot_width, int shot_height) {
  ui::RECT rect;
  if (!stock_frame) {
    // The screen keeps its proportions, centred in the model's screen box.
    int width = box.width;
    int height = box.height;
    if (shot_width > 0 && shot_height > 0 && box.width > 0 && box.height > 0) {
      const double scale =
          std::max(static_cast<double>(shot_width) / box.width, static_cast<double>(shot_height) / box.height);
      width = static_cast<int>(shot_width / scale);
      height = static_cast<int>(shot_height / scale);
    }
    rect.left = frame.left + (frame.right - frame.left - width) / 2;
    rect.right = rect.left + width;
    rect.top = area.top + box.top + (box.height - height) / 2;
    rect.bottom = rect.top + height;
    return rect;
  }
  const float scale = std::max(static_cast<float>(shot_width) / kStockScreenWidth,
                               static_cast<float>(shot_height) / kStockScreenHeight);
  const int width = static_cast<int>(static_cast<float>(shot_width) / scale);
  const int height = static_cast<int>(static_cast<float>(shot_height) / scale);
  rect.left = frame.left + (kStockFrameWidth - width) / 2;
  rect.top = area.top + (kFrameHeight - height) / 2 - 8;
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
  return rect;
}
