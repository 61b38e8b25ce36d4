/*
 * Computes where the phone's picture and its screenshot go, in whole pixels and without drawing.
 * PlaceModelPicture runs first: it gives the frame rectangle and turns the screen box from picture
 * pixels into shown pixels. PlaceScreenshot then needs that frame and the converted box, or the
 * stock flag when there was no picture.
 */
#include "shell/pages/home/screenshot_layout.h"

#include <algorithm>

namespace {

// value * numerator / denominator without overflow, truncated.
int Scaled(int value, int numerator, int denominator) {
  return static_cast<int>(static_cast<long long>(value) * numerator / denominator);
}

}  // namespace

ui::RECT PlaceModelPicture(const ui::RECT& area, int image_width, int image_height, ScreenBox* box) {
  ui::RECT rect{area.left, area.top, area.left, area.top + kFrameHeight};
  // The box is left untouched here, as the stock layout does not use it.
  if (image_width <= 0 || image_height <= 0) {
    rect.left = area.left + kStockFrameLeft;
    rect.right = rect.left + kStockFrameWidth;
    return rect;
  }
  // The area's height; a picture too wide for that takes the area's width instead.
  int width = Scaled(image_width, kFrameHeight, image_height);
  int height = kFrameHeight;
  // A 1000 x 700 picture would be 500 wide at full height, so it becomes 286 x 200 and starts 75
  // pixels below the area's top.
  if (width > kFrameAreaWidth) {
    width = kFrameAreaWidth;
    height = Scaled(image_height, kFrameAreaWidth, image_width);
  }
  rect.left = area.left + (kFrameAreaWidth - width) / 2;
  rect.right = rect.left + width;
  rect.top = area.top + (kFrameHeight - height) / 2;
  rect.bottom = rect.top + height;
  // The screen's box is in the picture's own pixels: it is scaled and placed with the picture.
  if (box) {
    // Converted in place, so each call needs the box in picture pixels again. For a picture 1400
    // high shown 350 high, a width of 600 becomes 150.
    box->width = Scaled(box->width, height, image_height);
    box->height = Scaled(box->height, height, image_height);
    box->top = rect.top - area.top + Scaled(box->top, height, image_height);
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
      // Compares the proportions by cross-multiplying, without rounding. A 1080 x 1920 shot in a
      // 150 x 280 box gives 302400 against 288000, so the width stays 150 and the height becomes
      // 266.
      if (static_cast<long long>(shot_width) * box.height >= static_cast<long long>(shot_height) * box.width) {
        height = Scaled(shot_height, box.width, shot_width);
      } else {
        width = Scaled(shot_width, box.height, shot_height);
      }
    }
    rect.left = frame.left + (frame.right - frame.left - width) / 2;
    rect.right = rect.left + width;
    rect.top = area.top + box.top + (box.height - height) / 2;
    rect.bottom = rect.top + height;
    return rect;
  }
  // The larger ratio wins so that both sides fit: 1080 x 1920 gives about 6.43 and 6.62, and
  // dividing by 6.62 leaves a width of 163.
  const float scale = std::max(static_cast<float>(shot_width) / kStockScreenWidth,
                               static_cast<float>(shot_height) / kStockScreenHeight);
  const int width = static_cast<int>(static_cast<float>(shot_width) / scale);
  const int height = static_cast<int>(static_cast<float>(shot_height) / scale);
  rect.left = frame.left + (kStockFrameWidth - width) / 2;
  // The stock screen sits 8 pixels above the middle: a 290 high shot starts at 30 - 8 = 22.
  rect.top = area.top + (kFrameHeight - height) / 2 - 8;
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
  return rect;
}
