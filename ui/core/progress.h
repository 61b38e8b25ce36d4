// Progress bars and animated images.
#pragma once

#include "ui/core/label.h"

namespace ui {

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
  // 0 leaves the done part without a colour fill.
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
  // Does nothing without a manager, while hidden, or with a single frame, so those cases set no
  // timer.
  void Start();
  // Id given to SetTimer and KillTimer; DoEvent matches it against wParam, and other timers go on
  // to CLabelUI.
  static constexpr UINT kFrameTimer = 0x7A01;
  int frames_ = 1;
  // Zero-based index into the strip.
  int frame_ = 0;
  // Milliseconds per frame, at least 10 when set by attribute. Start reads it, so setting it does
  // not by itself retime a running timer.
  UINT elapse_ = 100;
};

}  // namespace ui
