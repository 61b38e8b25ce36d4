// Labels and text with inline markup.
#pragma once

#include "ui/core/control.h"

namespace ui {

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  Colour GetTextColor() const;
  void SetTextColor(Colour colour);
  Colour GetDisabledTextColor() const;
  void SetDisabledTextColor(Colour colour);
  // A font id of the window's font table (-1: the default font).
  int GetFont() const;
  void SetFont(int font);
  UINT GetTextStyle() const;
  void SetTextStyle(UINT style);
  RECT GetTextPadding() const;
  void SetTextPadding(RECT padding);
  // Inline markup: {b}{/b} {i}{/i} {u}{/u} {c #RRGGBB}{/c} {f id}{/f} {a link}{/a} {n}.
  bool IsShowHtml() const;
  void SetShowHtml(bool show_html = true);

  SIZE EstimateSize(SIZE available) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintText(cairo_t* cr) override;

 protected:
  Colour text_colour_ = 0;
  Colour disabled_text_colour_ = 0;
  int font_ = -1;
  UINT text_style_ = DT_VCENTER | DT_SINGLELINE;
  RECT text_padding_;
  bool show_html_ = false;
  bool auto_calc_width_ = false;
};

// Multi-line text with markup and links ("link" notification with the link's index).
class CTextUI : public CLabelUI {
 public:
  CTextUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void DoEvent(TEventUI& event) override;
};

}  // namespace ui
