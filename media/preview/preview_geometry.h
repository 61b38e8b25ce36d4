// Where the picture preview puts things: the picture fitted into its 582 x 435 box, and the
// panel, its content and its close button for the normal and the maximised window.
#pragma once

#include "platform/base/gui_types.h"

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

struct PreviewPlacement {
  plat::SIZE panel;       // the panel, at the top left of the page
  plat::POINT content;    // the content (824 x 450) in the panel
  plat::POINT close;      // the close button (37 x 37) in the panel, at its top right
};
constexpr int kPreviewContentWidth = 824;
// The picture's box with its buttons beside it: as tall as the normal window's page.
constexpr int kPreviewContentHeight = 450;
constexpr int kPreviewCloseSize = 37;

// Normal window: the panel is the content's size. Maximised: the panel covers the page
// (page_size) and the content sits in its middle.
PreviewPlacement PlacePreview(bool maximised, plat::SIZE page_size);
