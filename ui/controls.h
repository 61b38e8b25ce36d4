// The basic controls: labels and text with inline markup, buttons with normal, hot and pushed
// images, options and check boxes, progress bars and animated images.
#pragma once

#include <vector>

#include "ui/control.h"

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

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  std::wstring GetNormalImage() const;
  void SetNormalImage(const std::wstring& image);
  std::wstring GetHotImage() const;
  void SetHotImage(const std::wstring& image);
  std::wstring GetPushedImage() const;
  void SetPushedImage(const std::wstring& image);
  std::wstring GetFocusedImage() const;
  void SetFocusedImage(const std::wstring& image);
  std::wstring GetDisabledImage() const;
  void SetDisabledImage(const std::wstring& image);
  void SetHotTextColor(Colour colour);
  void SetPushedTextColor(Colour colour);
  bool IsHot() const;
  bool IsPushed() const;

  bool Activate() override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(cairo_t* cr) override;
  void PaintText(cairo_t* cr) override;

 protected:
  bool hot_ = false;
  bool pushed_ = false;
  bool captured_ = false;
  std::wstring normal_image_;
  std::wstring hot_image_;
  std::wstring pushed_image_;
  std::wstring focused_image_;
  std::wstring disabled_image_;
  Colour hot_text_colour_ = 0;
  Colour pushed_text_colour_ = 0;
};

// A button that stays selected; options of one "group" select one another out.
class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  std::wstring GetGroup() const;
  void SetGroup(const std::wstring& group);
  bool IsSelected() const;
  // Sends "selectchanged" when the state changes.
  virtual void Selected(bool selected);
  std::wstring GetSelectedImage() const;
  void SetSelectedImage(const std::wstring& image);
  void SetSelectedTextColor(Colour colour);

  bool Activate() override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(cairo_t* cr) override;
  void PaintText(cairo_t* cr) override;

 protected:
  bool selected_ = false;
  std::wstring group_;
  std::wstring selected_image_;
  std::wstring selected_hot_image_;
  Colour selected_text_colour_ = 0;
};

class CCheckBoxUI : public COptionUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetCheck(bool check);
  bool GetCheck() const;
};

class CProgressUI : public CLabelUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  int GetMinValue() const;
  void SetMinValue(int value);
  int GetMaxValue() const;
  void SetMaxValue(int value);
  int GetValue() const;
  void SetValue(int value);
  std::wstring GetForeImage() const;
  void SetForeImage(const std::wstring& image);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(cairo_t* cr) override;

 private:
  int min_ = 0;
  int max_value_ = 100;
  int value_ = 0;
  std::wstring fore_progress_image_;
  Colour fore_colour_ = 0;
};

// Frames of one image strip, switched by a control timer while visible ("gif_*" controls).
class CAnimationUI : public CLabelUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  int GetFrameCount() const;
  int GetCurrentFrame() const;
  void SetVisible(bool visible = true) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintBkImage(cairo_t* cr) override;

 private:
  void Start();
  static constexpr UINT kFrameTimer = 0x7A01;
  int frames_ = 1;
  int frame_ = 0;
  UINT elapse_ = 100;
};

}  // namespace ui
