// Drawing with cairo and pango: colours, borders, image strings (nine-patch corners, source
// rectangles, fades) and text with the inline markup, in the window's fonts.
#pragma once

#include <cairo.h>

#include <string>

#include "ui/base/ui_defs.h"
#include "ui/render/window_fonts.h"

namespace ui {


// An image string: a bare file name, or "file='a.png' res='326' restype='PNG' corner='l,t,r,b'
// source='l,t,r,b' dest='l,t,r,b' fade='255' hole='false'".
struct TImageInfo {
  std::wstring file;
  int res = 0;
  std::wstring restype;
  RECT corner;
  RECT source;
  RECT dest;
  int fade = 255;
  bool hole = false;
};

TImageInfo ParseImageString(const std::wstring& image);

class CRenderEngine {
 public:
  static void DrawColor(cairo_t* cr, const RECT& rect, Colour colour, SIZE round);
  // For a layout check: rect, filled with colour over what was drawn before, hides the texts
  // drawn there when the colour is nearly opaque.
  static void NoteCover(cairo_t* cr, const RECT& rect, Colour colour);
  static void DrawBorder(cairo_t* cr, const RECT& rect, int size, Colour colour, SIZE round);
  // The image of an image string stretched into rect (its corners kept); false when the image
  // cannot be found or read.
  static bool DrawImageString(cairo_t* cr, const IWindowFonts* fonts, const RECT& rect,
                              const RECT& paint, const std::wstring& image);
  // Frame `frame` of an image that holds `frames` frames side by side.
  static bool DrawImageFrame(cairo_t* cr, const IWindowFonts* fonts, const RECT& rect,
                             const std::wstring& image, int frame, int frames);
  static void DrawText(cairo_t* cr, const IWindowFonts* fonts, const RECT& rect,
                       const std::wstring& text, Colour colour, int font, UINT style, bool html);
  static SIZE MeasureText(const IWindowFonts* fonts, const std::wstring& text, int font, bool html,
                          int width);
  // The pango markup of a text with the inline markup ({b}, {c #RRGGBB}, {f id}, {n} ...).
  static std::string ToPangoMarkup(const IWindowFonts* fonts, const std::wstring& text);
};

}  // namespace ui
