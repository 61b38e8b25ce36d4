// The phone's "framebuffer:" service: the picture <phone>/screen.png, read afresh for every
// capture (a test changes the screen by replacing the file), sent as adb's framebuffer, with
// the header and pixel layout the file <phone>/framebuffer asks for ("key=value" lines):
//   version=1|2|16     header version (16: the legacy RGB565 header); 1 when missing
//   layout=rgb565|bgra|rgba   pixel layout for versions 1 and 2; rgba when missing
//   fault=size_mismatch|huge|stall|trickle|bad_version
//     size_mismatch: the header's size is 4 bytes more than width x height x bytes per pixel
//     huge: the header announces 60000 x 60000
//     stall: half the pixels, then nothing until the peer closes
//     trickle: the pixels one byte every 100 ms, until the peer closes
//     bad_version: version 3
#pragma once

#include "tools/phonesim/phone_state.h"

namespace phonesim {

// After the service's OKAY: sends header and pixels; owns nothing (the caller closes fd).
void ServeFramebuffer(int fd, const Phone& phone);

}  // namespace phonesim
