// Reading the X screen's pixels in desktop tests.
#pragma once

#include "platform/image/image.h"

// The whole screen of $DISPLAY; false without a display.
bool CaptureScreen(plat::Image* image);
