// The fonts of a window by id, as drawing looks them up (a window's paint manager holds them).
#pragma once

#include <string>

namespace ui {

struct TFontInfo {
  std::wstring name = L"WenQuanYi Micro Hei";
  int size = 12;  // pixels
  bool bold = false;
  bool underline = false;
  bool italic = false;
};

class IWindowFonts {
 public:
  // The font of an id; -1 is the window's default font.
  virtual TFontInfo GetFontInfo(int id) const = 0;

 protected:
  ~IWindowFonts() = default;
};

}  // namespace ui
