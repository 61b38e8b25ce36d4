// The X screen as a picture (the test's eyes on windows of other processes).
#include "ui/tests/drawn/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool CaptureScreen(plat::Image* image) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  // An image of the root window includes the visible parts of the windows on it, so other
  // programs' windows are in the picture.
  XImage* shot = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  // On this path *image keeps what it held before.
  if (!shot) {
    XCloseDisplay(display);
    return false;
  }
  *image = plat::Image(static_cast<plat::UINT>(attributes.width), static_cast<plat::UINT>(attributes.height));
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      // Red is read from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0x336699
      // becomes 51, 102, 153. Alpha is set to opaque because the screen's pixel gives none here.
      const unsigned long pixel = XGetPixel(shot, x, y);
      image->SetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y),
                      plat::Rgba{static_cast<plat::BYTE>((pixel >> 16) & 0xFF),
                                 static_cast<plat::BYTE>((pixel >> 8) & 0xFF),
                                 static_cast<plat::BYTE>(pixel & 0xFF), 0xFF});
    }
  }
  XDestroyImage(shot);
  XCloseDisplay(display);
  return true;
}
