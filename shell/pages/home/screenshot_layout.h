// Where the home page draws the phone: the model picture in the 286 x 350 area and the
// screenshot inside it (window pixels).
#pragma once

#include "ui/base/ui_defs.h"

constexpr int kFrameAreaWidth = 286;
constexpr int kFrameHeight = 350;
// Without a model picture: the stock picture's width and offset, and its screen box.
constexpr int kStockFrameWidth = 187;
constexpr int kStockFrameLeft = 49;
constexpr int kStockScreenWidth = 168;
constexpr int kStockScreenHeight = 290;

// The screen's place inside a model picture (reply tags 43-45), in the picture's own pixels.
struct ScreenBox {
  int width = 0;
  int height = 0;
  int top = 0;
};

// The model picture's rectangle for a picture of image_width x image_height, or the stock
// picture's when either is 0: 350 pixels high, or fitted to the area's width and centred
// vertically when too wide for that. box becomes the screen's box as shown (window pixels
// below the area's top).
ui::RECT PlaceModelPicture(const ui::RECT& area, int image_width, int image_height, ScreenBox* box);

// The screenshot's rectangle, its proportions kept: fitted into the box of a model picture, or
// scaled into the stock screen.
ui::RECT PlaceScreenshot(const ui::RECT& area, const ui::RECT& frame, bool stock_frame, const ScreenBox& box,
                         int shot_width, int shot_height);
