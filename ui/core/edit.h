// Edit boxes. On a display a native text widget stands in the control's place and draws the
// text, so input methods, the clipboard, selection and undo are the widget's; what the user
// types comes back through OnInputText ("textchanged") and OnInputReturn ("return"). A hint
// ("tipvalue") shows grey while the box is empty and not focused; it is never the text.
#pragma once

#include "ui/core/controls.h"

namespace ui {

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  void SetText(const std::wstring& text) override;
  UINT GetMaxChar() const;
  void SetMaxChar(UINT max);
  bool IsReadOnly() const;
  void SetReadOnly(bool read_only);
  bool IsPasswordMode() const;
  void SetPasswordMode(bool password);
  bool IsMultiLine() const;
  // The image drawn behind the text while the edit has the focus.
  void SetFocusedImage(const std::wstring& image);
  std::wstring GetFocusedImage() const;

  // Text the user typed: stored (cut at the maximum) and "textchanged" sent.
  void OnInputText(const std::wstring& text);
  // Enter in a single-line edit: "return".
  void OnInputReturn();
  // Bumped by every programmatic change, so the native widget knows to take the new text.
  unsigned GetTextVersion() const;
  std::wstring GetTip() const;
  void SetTip(const std::wstring& tip);
  void SetTipColor(Colour colour);
  // The hint shows in the text's place (the native widget stands aside meanwhile).
  bool ShowsTip() const;

  bool IsNativeHosted() const override { return true; }
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(cairo_t* cr) override;
  void PaintText(cairo_t* cr) override;

 protected:
  UINT max_char_ = 255;
  bool read_only_ = false;
  bool password_ = false;
  bool multi_line_ = false;
  unsigned text_version_ = 0;
  std::wstring focused_image_;
  std::wstring normal_image_;
  std::wstring tip_;
  Colour tip_colour_ = 0xFFA9A9A9;
};

// Told when a rich edit gains and loses the focus.
class IRichEditEventListener {
 public:
  virtual void OnRichEditSetFocus(CControlUI* edit) = 0;
  virtual void OnRichEditKillFocus(CControlUI* edit) = 0;

 protected:
  ~IRichEditEventListener() = default;
};

class CRichEditUI : public CEditUI {
 public:
  CRichEditUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetRichEditEventListener(IRichEditEventListener* listener);
  void DoEvent(TEventUI& event) override;

 private:
  IRichEditEventListener* listener_ = nullptr;
};

}  // namespace ui
