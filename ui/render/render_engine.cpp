/*
 * Draws fills, borders, images and text with cairo and Pango, and measures text. Image strings are
 * parsed into a TImageInfo, resolved to a path, fetched from the image cache and scaled piece by
 * piece through Blit. Drawing and measuring text share MakeLayout, so both use the same font
 * setup, and inline tags in html text become Pango markup first. When the thread has a
 * DrawnTextLog, DrawText records what stayed visible and NoteCover drops what a later fill hides.
 * The drawing methods save and restore the cairo state around their changes.
 */
#include "ui/render/render_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/base/code_page.h"
#include "ui/base/skin.h"
#include "ui/render/drawn_text_log.h"
#include "ui/render/image_cache.h"

namespace ui {
namespace {

// A fill at least this opaque hides what lies under it from a layout check (a veil over a page).
constexpr Colour kHidingAlpha = 0xC0;

// Colours are laid out as alpha, red, green, blue from the top byte: 0x80FF0000 is full red at
// alpha 128 / 255, about one half.
void SetColour(cairo_t* cr, Colour colour) {
  cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                        (colour & 0xFF) / 255.0, ((colour >> 24) & 0xFF) / 255.0);
}

// round gives corner diameters, and the corners are circular with the smaller radius: {10, 6}
// gives 3. Radii are capped at half the side, so arcs cannot overlap. A zero in either direction
// gives a plain rectangle.
void RoundedPath(cairo_t* cr, double x, double y, double w, double h, SIZE round) {
  const double rx = std::min(round.cx / 2.0, w / 2);
  const double ry = std::min(round.cy / 2.0, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double r = std::min(rx, ry);
  // Keeps the first arc from being joined to an earlier current point by a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

std::wstring Attribute(const std::wstring& text, const std::wstring& name) {
  const std::wstring key = name + L"='";
  size_t at = 0;
  while ((at = text.find(key, at)) != std::wstring::npos) {
    // The name must start the string or follow a space, so a search for file does not match inside
    // profile='x'. A value without its closing quote counts as absent.
    if (at == 0 || text[at - 1] == L' ') {
      const size_t start = at + key.size();
      const size_t end = text.find(L'\'', start);
      return end == std::wstring::npos ? std::wstring() : text.substr(start, end - start);
    }
    at += key.size();
  }
  return {};
}

// Copies part src of the image into dst, scaled. The part is cut out first, so scaling
// repeats its own edge pixels instead of blending in its neighbours.
void Blit(cairo_t* cr, cairo_surface_t* image, double sx, double sy, double sw, double sh,
          double dx, double dy, double dw, double dh, double alpha) {
  // Nine-patch pieces are empty when a corner is zero; skipping them also keeps the scale below
  // from dividing by zero.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_surface_t* part = cairo_surface_create_for_rectangle(image, sx, sy, sw, sh);
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_clip(cr);
  // Moving the origin before scaling keeps dx and dy in target units. A part 10 wide drawn 40 wide
  // gets a factor of 4.
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, dw / sw, dh / sh);
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

// Cuts source and target into a three by three grid. Corners keep their size, edges stretch one
// way and the centre both ways: with side corners of 10, a source 30 wide drawn 100 wide has
// columns of 10, 80 and 10, the middle one stretched from 10. With zero corners just the centre
// piece is left, which is the whole image.
void DrawNinePatch(cairo_t* cr, cairo_surface_t* image, RECT src, const RECT& dst,
                   const RECT& corner, bool hole, double alpha) {
  const double xs[4] = {static_cast<double>(src.left), static_cast<double>(src.left + corner.left),
                        static_cast<double>(src.right - corner.right),
                        static_cast<double>(src.right)};
  const double ys[4] = {static_cast<double>(src.top), static_cast<double>(src.top + corner.top),
                        static_cast<double>(src.bottom - corner.bottom),
                        static_cast<double>(src.bottom)};
  const double xd[4] = {static_cast<double>(dst.left), static_cast<double>(dst.left + corner.left),
                        static_cast<double>(dst.right - corner.right),
                        static_cast<double>(dst.right)};
  const double yd[4] = {static_cast<double>(dst.top), static_cast<double>(dst.top + corner.top),
                        static_cast<double>(dst.bottom - corner.bottom),
                        static_cast<double>(dst.bottom)};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // hole leaves the centre unpainted, so what was drawn there before still shows.
      if (hole && row == 1 && col == 1) continue;
      Blit(cr, image, xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row], xd[col],
           yd[row], xd[col + 1] - xd[col], yd[row + 1] - yd[row], alpha);
    }
  }
}

// A nonzero res takes precedence over the file name, and its type falls back to PNG.
ImageRef ImageOf(const TImageInfo& info) {
  const std::wstring path = info.res ? ResolveSkinResource(info.res, info.restype.empty() ? L"PNG" : info.restype)
                                     : ResolveSkinFile(info.file);
  return path.empty() ? nullptr : GetCachedImage(path);
}

// Text must be escaped before it joins the markup, or a plain < would be parsed as a tag. Going
// byte by byte is fine in UTF-8, where these ASCII values do not occur inside longer characters.
void EscapeInto(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
}

std::string FontSpan(const IWindowFonts* fonts, int id) {
  const TFontInfo font = fonts ? fonts->GetFontInfo(id) : TFontInfo{};
  std::string span = "<span font_family=\"";
  EscapeInto(span, plat::WideToUtf8(font.name));
  // Markup sizes are in 1024ths of a point, and 3/4 converts pixels to points at 96 dpi: size 16
  // gives 16 * 1024 * 3 / 4 = 12288, or 12 points.
  span += "\" size=\"" + std::to_string(font.size * PANGO_SCALE * 3 / 4) + "\"";
  if (font.bold) span += " weight=\"bold\"";
  if (font.underline) span += " underline=\"single\"";
  if (font.italic) span += " style=\"italic\"";
  return span + ">";
}

// What the paint shows of a text laid out in rect from y, for a layout check: its glyphs
// within the clip, and whether its box cut it without an ellipsis.
void Record(DrawnTextLog* log, cairo_t* cr, PangoLayout* layout, const RECT& rect, const std::wstring& text,
            UINT style, double y) {
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Text without ink, such as spaces, leaves no record.
  if (ink.width <= 0 || ink.height <= 0) return;
  const int top = static_cast<int>(y) + ink.y;
  const RECT glyphs{rect.left + ink.x, top, rect.left + ink.x + ink.width, top + ink.height};
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // Rounds the clip outwards, so a partly visible pixel counts as shown. NoteCover rounds the
  // other way.
  const RECT shown{std::max(glyphs.left, static_cast<plat::LONG>(std::floor(x1))),
                   std::max(glyphs.top, static_cast<plat::LONG>(std::floor(y1))),
                   std::min(glyphs.right, static_cast<plat::LONG>(std::ceil(x2))),
                   std::min(glyphs.bottom, static_cast<plat::LONG>(std::ceil(y2)))};
  if (shown.right <= shown.left || shown.bottom <= shown.top) return;
  // A pixel of slack: glyphs of some fonts reach a pixel past their line.
  const bool too_tall = glyphs.top < rect.top - 1 || glyphs.bottom > rect.bottom + 1;
  // A single line that did not fit wrapped (an ellipsis would have kept it one line).
  const bool too_wide = (style & DT_SINGLELINE) && pango_layout_get_line_count(layout) > 1;
  // The cut tests use the unclipped glyphs, since clipping would hide the overflow. A box ending
  // at 40 accepts ink down to 41 and is marked cut at 42.
  log->Add(DrawnText{text, shown, rect, too_wide || too_tall});
}

// The caller owns the returned layout and must release it with g_object_unref. Without fonts, the
// defaults of TFontInfo apply.
PangoLayout* MakeLayout(cairo_t* cr, const IWindowFonts* fonts, const std::wstring& text, int font,
                        bool html) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  const TFontInfo info = fonts ? fonts->GetFontInfo(font) : TFontInfo{};
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, plat::WideToUtf8(info.name).c_str());
  // An absolute size is in device units, so the font's size is taken as pixels whatever the
  // resolution.
  pango_font_description_set_absolute_size(desc, info.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, info.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  if (info.italic) pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
  pango_layout_set_font_description(layout, desc);
  // The layout keeps its own copy of the description, so this one can go.
  pango_font_description_free(desc);
  if (html) {
    pango_layout_set_markup(layout, CRenderEngine::ToPangoMarkup(fonts, text).c_str(), -1);
  } else {
    pango_layout_set_text(layout, plat::WideToUtf8(text).c_str(), -1);
  }
  return layout;
}

}  // namespace

TImageInfo ParseImageString(const std::wstring& image) {
  TImageInfo info;
  // Without an equals sign the whole string is the file name, and the other fields keep their
  // defaults.
  if (image.find(L'=') == std::wstring::npos) {
    info.file = image;
    return info;
  }
  info.file = Attribute(image, L"file");
  info.res = ParseInt(Attribute(image, L"res"));
  info.restype = Attribute(image, L"restype");
  info.corner = ParseRect(Attribute(image, L"corner"));
  info.source = ParseRect(Attribute(image, L"source"));
  info.dest = ParseRect(Attribute(image, L"dest"));
  const std::wstring fade = Attribute(image, L"fade");
  // Parsed just when given, so a missing fade leaves the default of TImageInfo in place.
  if (!fade.empty()) info.fade = ParseInt(fade);
  info.hole = ParseBool(Attribute(image, L"hole"));
  return info;
}

void CRenderEngine::DrawColor(cairo_t* cr, const RECT& rect, Colour colour, SIZE round) {
  // Full transparency draws nothing.
  if (!(colour >> 24)) return;
  cairo_save(cr);
  SetColour(cr, colour);
  RoundedPath(cr, rect.left, rect.top, rect.Width(), rect.Height(), round);
  cairo_fill(cr);
  cairo_restore(cr);
}

void CRenderEngine::NoteCover(cairo_t* cr, const RECT& rect, Colour colour) {
  DrawnTextLog* log = DrawnTextLog::Current();
  // 0xC0 is 192 of 255, so a fill about three quarters opaque already counts as hiding.
  if (!log || (colour >> 24) < kHidingAlpha) return;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // Rounds the clip inwards, so a pixel covered in part does not count as hidden. If the fill lies
  // outside the clip, the area comes out inverted and no recorded text fits in it.
  log->Cover(RECT{std::max(rect.left, static_cast<plat::LONG>(std::ceil(x1))),
                  std::max(rect.top, static_cast<plat::LONG>(std::ceil(y1))),
                  std::min(rect.right, static_cast<plat::LONG>(std::floor(x2))),
                  std::min(rect.bottom, static_cast<plat::LONG>(std::floor(y2)))});
}

void CRenderEngine::DrawBorder(cairo_t* cr, const RECT& rect, int size, Colour colour, SIZE round) {
  cairo_save(cr);
  SetColour(cr, colour);
  cairo_set_line_width(cr, size);
  // Cairo centres a stroke on its path, so the path moves in by half the width. At size 2 it runs
  // one pixel inside rect, and the line fills the outer two pixels without spilling over.
  const double half = size / 2.0;
  RoundedPath(cr, rect.left + half, rect.top + half, rect.Width() - size, rect.Height() - size,
              round);
  cairo_stroke(cr);
  cairo_restore(cr);
}

bool CRenderEngine::DrawImageString(cairo_t* cr, const IWindowFonts*, const RECT& rect, const RECT&,
                                    const std::wstring& image) {
  const TImageInfo info = ParseImageString(image);
  const ImageRef picture = ImageOf(info);
  // picture must live until the drawing ends: it keeps the surface alive even if the cache evicts
  // the image meanwhile.
  cairo_surface_t* surface = picture.get();
  if (!surface) return false;
  RECT src{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  if (!info.source.IsEmpty()) src = info.source;
  RECT dst = rect;
  // dest is relative to rect: with rect.left 50, a dest from 10 to 30 covers 60 to 80. An empty
  // source or dest means the full image or the full rect.
  if (!info.dest.IsEmpty()) {
    dst = RECT{rect.left + info.dest.left, rect.top + info.dest.top, rect.left + info.dest.right,
               rect.top + info.dest.bottom};
  }
  DrawNinePatch(cr, surface, src, dst, info.corner, info.hole, info.fade / 255.0);
  return true;
}

bool CRenderEngine::DrawImageFrame(cairo_t* cr, const IWindowFonts*, const RECT& rect,
                                   const std::wstring& image, int frame, int frames) {
  const TImageInfo info = ParseImageString(image);
  const ImageRef picture = ImageOf(info);
  cairo_surface_t* surface = picture.get();
  if (!surface || frames <= 0) return false;
  // Frames lie side by side and count from 0: an image 100 wide with 4 frames has frames of 25,
  // and frame 2 starts at 50. Leftover columns of an uneven division are ignored. Of the image
  // string's options besides the file or resource, just fade applies here.
  const int width = cairo_image_surface_get_width(surface) / frames;
  Blit(cr, surface, frame * width, 0, width, cairo_image_surface_get_height(surface), rect.left,
       rect.top, rect.Width(), rect.Height(), info.fade / 255.0);
  return true;
}

// Translates tags in braces to Pango markup, with a stack of the closing tags still owed.
// "{b}a<b{/b}" becomes "<b>a&lt;b</b>". The exact tags b, i, u and n are tested before c, f and a,
// which match by first letter alone.
std::string CRenderEngine::ToPangoMarkup(const IWindowFonts* fonts, const std::wstring& text) {
  std::string out;
  std::vector<std::string> open;  // closing tags of the open spans
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == L'{') {
      const size_t end = text.find(L'}', i);
      if (end != std::wstring::npos) {
        const std::wstring tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.empty()) continue;
        // A closing tag ends the innermost open one, whatever letter it names, and a surplus one
        // is ignored.
        if (tag[0] == L'/') {
          if (!open.empty()) {
            out += open.back();
            open.pop_back();
          }
        } else if (tag == L"b") {
          out += "<b>";
          open.push_back("</b>");
        } else if (tag == L"i") {
          out += "<i>";
          open.push_back("</i>");
        } else if (tag == L"u") {
          out += "<u>";
          open.push_back("</u>");
        } else if (tag == L"n") {
          // A line break opens nothing, so it pushes no closing tag.
          out += "\n";
        } else if (tag[0] == L'c') {
          // substr(2) skips the letter and one separator, so "c #FF0000" yields "#FF0000". A bare
          // c means black.
          const Colour colour = ParseColour(tag.size() > 2 ? tag.substr(2) : L"#000000");
          char buffer[16];
          // The mask drops alpha, leaving six hex digits for the foreground.
          std::snprintf(buffer, sizeof(buffer), "#%06X", colour & 0xFFFFFFu);
          out += std::string("<span foreground=\"") + buffer + "\">";
          open.push_back("</span>");
        } else if (tag[0] == L'f') {
          // "f 2" selects font 2, and a bare f asks for font -1.
          out += FontSpan(fonts, ParseInt(tag.size() > 2 ? tag.substr(2) : L"-1"));
          open.push_back("</span>");
        } else if (tag[0] == L'a') {
          // Shown as underlined text; whatever follows the letter is dropped.
          out += "<u>";
          open.push_back("</u>");
        } else {
          // An unknown tag shows nothing but still pushes an empty entry. Otherwise its closing
          // tag would end the surrounding one: "{b}{x}a{/x}b{/b}" gives "<b>ab</b>".
          open.push_back("");
        }
        continue;
      }
    }
    // Searching from i + 1 guarantees progress: a brace without a partner at i is written out as
    // ordinary text.
    const size_t next = text.find(L'{', i + 1);
    const size_t stop = next == std::wstring::npos ? text.size() : next;
    EscapeInto(out, plat::WideToUtf8(text.substr(i, stop - i)));
    i = stop;
  }
  // Tags left open are closed innermost first, because Pango rejects markup that is not properly
  // nested.
  while (!open.empty()) {
    out += open.back();
    open.pop_back();
  }
  return out;
}

void CRenderEngine::DrawText(cairo_t* cr, const IWindowFonts* fonts, const RECT& rect,
                             const std::wstring& text, Colour colour, int font, UINT style,
                             bool html) {
  if (text.empty() || rect.IsEmpty()) return;
  PangoLayout* layout = MakeLayout(cr, fonts, text, font, html);
  // Alignment, wrapping and the ellipsis all work against this width, given in Pango units.
  pango_layout_set_width(layout, rect.Width() * PANGO_SCALE);
  if (style & DT_SINGLELINE) {
    pango_layout_set_ellipsize(layout, (style & DT_END_ELLIPSIS) ? PANGO_ELLIPSIZE_END
                                                                 : PANGO_ELLIPSIZE_NONE);
  } else {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Lines past the box's height give way to an ellipsis at the end of the last that fits.
    if (style & DT_END_ELLIPSIS) {
      pango_layout_set_height(layout, rect.Height() * PANGO_SCALE);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  }
  // Centre wins when both the centre and right flags are set.
  pango_layout_set_alignment(layout, (style & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                     : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                          : PANGO_ALIGN_LEFT);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  double y = rect.top;
  // Text 16 high in a box of 40 starts 12 down. Text 60 high starts 10 above the box, so the clip
  // cuts both ends equally.
  if (style & DT_VCENTER) y += (rect.Height() - height) / 2.0;
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(cr);
  SetColour(cr, colour);
  cairo_move_to(cr, rect.left, y);
  pango_cairo_show_layout(cr, layout);
  // Must run before the restore, while the clip still includes the text's own box.
  if (DrawnTextLog* log = DrawnTextLog::Current()) Record(log, cr, layout, rect, text, style, y);
  cairo_restore(cr);
  g_object_unref(layout);
}

SIZE CRenderEngine::MeasureText(const IWindowFonts* fonts, const std::wstring& text, int font,
                                bool html, int width) {
  // The tiny surface just supplies a context for the layout; nothing is drawn on it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = MakeLayout(cr, fonts, text, font, html);
  // A width of zero or less leaves the text unwrapped, so lines break just where the text itself
  // has breaks.
  if (width > 0) pango_layout_set_width(layout, width * PANGO_SCALE);
  int cx = 0;
  int cy = 0;
  pango_layout_get_pixel_size(layout, &cx, &cy);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return SIZE{cx, cy};
}

}  // namespace ui
