// Where the picture preview puts the picture: fitted into its 582 x 435 box.
#pragma once

constexpr int kPreviewBoxWidth = 582;
constexpr int kPreviewBoxHeight = 435;
// The loading look: a square thumbnail in the middle of the box.
constexpr int kPreviewLoadingSize = 435;
constexpr int kPreviewLoadingLeft = 74;

struct PreviewFit {
  int width = 0;
  int height = 0;
  // Padding of the picture in its box.
  int left = 0;
  int top = 0;
};

// A width x height picture shown turned by orientation degrees, fitted into the box keeping
// its ratio (a quarter turn swaps its sides). False when either side is not above 0.
bool FitPreview(int width, int height, int orientation, PreviewFit* fit);
