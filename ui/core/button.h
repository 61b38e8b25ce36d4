// Buttons with normal, hot, pushed, focused and disabled images; options (of a group) and
// check boxes.
#pragma once

#include "ui/core/label.h"

namespace ui {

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
  // The background while the pointer is over the button ("hotbkcolor"; 0: the normal one).
  void SetHotBkColor(Colour colour);
  // The background while the button is disabled ("disabledbkcolor"; 0: the normal one).
  void SetDisabledBkColor(Colour colour);
  bool IsHot() const;
  bool IsPushed() const;

  bool Activate() override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintBkColor(cairo_t* cr) override;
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
  Colour hot_bk_colour_ = 0;
  Colour disabled_bk_colour_ = 0;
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

}  // namespace ui
