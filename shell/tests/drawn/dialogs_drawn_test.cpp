// The dialogs as real windows on an X display (run under xvfb-run).
#include <gtest/gtest.h>

#include <string>

#include "platform/image/image.h"
#include "shell/dialogs/small_dialogs.h"
#include "ui/backend/display_gtk.h"
#include "ui/base/skin.h"
#include "ui/display/window_frame.h"
#include "ui/testing/test_driver.h"

#include <pango/pangocairo.h>
#include "ui/tests/drawn/x_input.h"

namespace {

using ui::POINT;

// The dialogs are opened at a known place, 100,100, so a point inside one becomes a screen
// position for the pointer by adding 100 to each coordinate. Captured images are read back from
// their PNG files and checked at single pixels, in coordinates of the window. What a click or a
// drag does is awaited by pumping messages, since real input arrives through the X server. The
// glyph test needs no window and asks Pango directly.
plat::Rgba Pixel(const plat::Image& image, int x, int y) {
  return image.GetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y));
}

TEST(DrawnDialogsTest, EachDialogShowsItsLayoutAndARealClickReachesNotify) {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  ASSERT_TRUE(ui::Display().IsDrawn());
  struct Case {
    const char* name;
    CUIDialogBase* dialog;
    const wchar_t* close;
  };
  const Case cases[] = {{"about", new CAboutDialog, L"btn_close"},
                        {"malware", new CMalwareDialog, L"btn_commit"},
                        {"notice", new CAppNoticeDialog, L"closebtn"},
                        {"unauthorize", new CUnAuthorizeDialog(nullptr, nullptr), L"btn_close"}};
  for (const Case& c : cases) {
    const ui::HWND hwnd = c.dialog->CreateDialogWnd(nullptr, L"Dunmerra", 100, 100, 380, 300, true);
    ASSERT_NE(hwnd, nullptr) << c.name;
    const std::string shot = std::string(QUIL_TEST_BIN_DIR) + "/drawn_" + c.name + ".png";
    ASSERT_TRUE(ui::CaptureWindowImage(hwnd, shot)) << c.name;
    plat::Image image;
    ASSERT_TRUE(image.LoadFromFile(std::wstring(shot.begin(), shot.end()))) << c.name;
    // The caption band's blue and the white body, where the layout puts them.
    EXPECT_EQ(Pixel(image, 150, 15), (plat::Rgba{0x2D, 0x8C, 0xF0, 0xFF})) << c.name;
    EXPECT_EQ(Pixel(image, 10, 110), (plat::Rgba{0xFF, 0xFF, 0xFF, 0xFF})) << c.name;
    POINT centre;
    ASSERT_TRUE(ui::testing::ControlCentre(c.dialog->PaintManager(), c.close, &centre));
    ClickAt(100 + centre.x, 100 + centre.y);
    // The handle is tested first, because a dialog may answer its button by destroying its window
    // or by merely hiding it.
    const bool closed_or_hidden = PumpUntil([&] {
      return !plat::IsWindow(hwnd) || !plat::IsWindowVisible(hwnd);
    });
    EXPECT_TRUE(closed_or_hidden) << c.name;
    // A dialog that only hid itself still has its window, which is removed before the next one
    // opens at the same place.
    if (plat::IsWindow(hwnd)) plat::DestroyWindow(hwnd);
  }
}

TEST(DrawnDialogsTest, TheCaptionBandDragsTheDialogExceptOverItsButtons) {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  auto* dialog = new CMalwareDialog;
  const ui::HWND hwnd = dialog->CreateDialogWnd(nullptr, L"Dunmerra", 100, 100, 380, 300, true);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(ui::CaptureWindowImage(hwnd, std::string(QUIL_TEST_BIN_DIR) + "/drawn_drag.png"));
  // On the close button: no move (the press is the button's). Then on the title label: the
  // dialog follows the pointer, by exactly that drag (so the first one moved nothing).
  DragFromTo(100 + 365, 100 + 15, 100 + 365 + 60, 100 + 15 + 40);
  DragFromTo(100 + 60, 100 + 15, 100 + 60 + 70, 100 + 15 + 50);
  ui::RECT rect;
  EXPECT_TRUE(PumpUntil([&] {
    ui::GetWindowRect(hwnd, &rect);
    // 100 + 70 and 100 + 50. Had the first drag moved the dialog by 60,40, it would stand at
    // 160,140, and the second press at 160,115 would land above it.
    return rect.left == 170 && rect.top == 150;
  })) << rect.left << "," << rect.top;
  plat::DestroyWindow(hwnd);
}

TEST(DrawnDialogsTest, ChineseTextHasGlyphsInTheFont) {
  // The surface only provides a cairo context for the layout. Nothing is painted on it, so 10 by
  // 10 is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei 12");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "手机存储空间不足，无法使用文件管理功能!", -1);
  EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
