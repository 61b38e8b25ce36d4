// Tests of drawing the control tree.
#include <gtest/gtest.h>

#include "platform/image/image.h"
#include "platform/tests/support/temp_folder.h"
#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace {

TEST(MarkupTest, InlineMarkupBecomesPangoMarkup) {
  ui::CPaintManagerUI manager;
  ui::TFontInfo font;
  font.name = L"WenQuanYi Micro Hei";
  font.size = 16;
  font.bold = true;
  // The id 7 is the one that {f 7} in the table below refers to.
  manager.AddFont(7, font);
  // The font row's size comes from Pango counting in 1024ths of a point: 16 pixels at 96 dpi are
  // 12 points, and 12 x 1024 = 12288. The later rows show that open tags are closed innermost
  // first, that an unknown tag goes but its text stays, and that a brace which starts no tag is
  // kept.
  const struct {
    const wchar_t* text;
    const char* markup;
  } cases[] = {
      {L"{b}粗{/b}体", "<b>粗</b>体"},
      {L"{c #e94d27}3{/c}个", "<span foreground=\"#E94D27\">3</span>个"},
      {L"{f 7}已选择{/f}",
       "<span font_family=\"WenQuanYi Micro Hei\" size=\"12288\" weight=\"bold\">已选择</span>"},
      {L"a<b&c\"", "a&lt;b&amp;c&quot;"},
      {L"one{n}two", "one\ntwo"},
      {L"{b}{i}open", "<b><i>open</i></b>"},
      {L"{zz}kept{/zz} text", "kept text"},
      {L"{a http://x}link{/a}", "<u>link</u>"},
      {L"brace { alone", "brace { alone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::CRenderEngine::ToPangoMarkup(&manager, c.text), c.markup);
  }
}

// A 30 x 30 image: 10-pixel red corners, blue edges, a green middle.
std::wstring NinePatchImage(const TempFolder& folder) {
  plat::Image image(30, 30);
  for (plat::UINT y = 0; y < 30; ++y) {
    for (plat::UINT x = 0; x < 30; ++x) {
      const bool edge_x = x < 10 || x >= 20;
      const bool edge_y = y < 10 || y >= 20;
      // Both flags make a corner, one makes an edge and none the middle: (5, 15) is at an edge
      // only in x, so it is blue.
      image.SetPixel(x, y, edge_x && edge_y   ? plat::Rgba{255, 0, 0, 255}
                           : edge_x || edge_y ? plat::Rgba{0, 0, 255, 255}
                                              : plat::Rgba{0, 255, 0, 255});
    }
  }
  const std::wstring path = folder.wide("patch.png");
  image.Save(path, plat::ImageFormat::Png);
  return path;
}

// Cairo may hold back drawing, so the surface is flushed before its memory is read. Rows lie a
// stride apart, counted in bytes, and an ARGB32 pixel is a 32-bit number in native byte order, so
// opaque red reads as 0xFFFF0000.
uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

TEST(ImageStringTest, CornersKeepTheirSizeTheMiddleStretchesAndAHoleStaysEmpty) {
  TempFolder folder;
  const std::wstring path = NinePatchImage(folder);
  // The target is 200 x 100, so with 10-pixel corners the last one covers x 190-199 and y 90-99,
  // where (194, 94) lies. (11, 50) is just past the left edge and would be blue if that edge were
  // stretched. The source row takes only the green middle, and the dest row leaves the left half
  // untouched.
  const struct {
    std::wstring image;
    int x;
    int y;
    uint32_t pixel;
  } cases[] = {
      {L"file='" + path + L"' corner='10,10,10,10'", 5, 5, 0xFFFF0000},
      {L"file='" + path + L"' corner='10,10,10,10'", 194, 94, 0xFFFF0000},
      {L"file='" + path + L"' corner='10,10,10,10'", 5, 50, 0xFF0000FF},
      {L"file='" + path + L"' corner='10,10,10,10'", 11, 50, 0xFF00FF00},
      {L"file='" + path + L"' corner='10,10,10,10'", 100, 50, 0xFF00FF00},
      {L"file='" + path + L"' corner='10,10,10,10' hole='true'", 100, 50, 0x00000000},
      {L"file='" + path + L"' source='10,10,20,20'", 3, 97, 0xFF00FF00},
      {L"file='" + path + L"' dest='100,0,200,100'", 50, 50, 0x00000000},
      {path, 199, 99, 0xFFFF0000},
  };
  for (const auto& c : cases) {
    // A new image surface starts fully transparent, so each row gets its own and a pixel of 0
    // means that nothing was drawn there.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    cairo_t* cr = cairo_create(surface);
    const ui::RECT rect{0, 0, 200, 100};
    EXPECT_TRUE(ui::CRenderEngine::DrawImageString(cr, nullptr, rect, rect, c.image));
    EXPECT_EQ(PixelAt(surface, c.x, c.y), c.pixel) << c.x << "," << c.y;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(surface);
  // No file of that name was written to the folder, so the drawing has to report failure.
  EXPECT_FALSE(ui::CRenderEngine::DrawImageString(cr, nullptr, ui::RECT{0, 0, 10, 10},
                                                  ui::RECT{0, 0, 10, 10}, folder.wide("none.png")));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
