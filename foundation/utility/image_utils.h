// Image helpers on the platform layer's images.
#pragma once

#include "platform/image/image.h"
#include "platform/base/win_types.h"

// 1 with the class id of the encoder whose MIME type is "image/jpeg", else 0.
int GetJpegEncoderClsid(plat::CLSID* clsid);

// Turns the image clockwise by angle degrees. An angle that is not a multiple of 90 does
// nothing; negative angles count from 360 (-90 turns by 270).
void RotateImage(plat::Image* image, int angle);
