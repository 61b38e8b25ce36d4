/*
 * Keeps the text, limits and look of an edit box and turns input into notifications. Text arrives
 * by two ways: SetText, from the program, raises the version and redraws without notifying, while
 * OnInputText, from the user, applies the read-only flag and the maximum and then notifies.
 * Character events in DoEvent take the second way as well, so they obey the same rules as text
 * typed into the native widget. Setters change fields under the tree lock and redraw once their
 * own lock is released. The rich edit is the same box with other defaults and a listener for focus
 * changes.
 */
#include "ui/core/edit.h"

#include "ui/core/paint_manager.h"
#include "ui/display/display.h"
#include "ui/render/render_engine.h"

namespace ui {

CEditUI::CEditUI() {
  text_style_ = DT_SINGLELINE | DT_VCENTER;
  bk_colour_ = 0xFFFFFFFF;
}

std::wstring CEditUI::GetClass() const { return L"EditUI"; }

// Unknown names go down to the label, so an edit also answers as "Label".
// CPaintManagerUI::MoveFocus asks for "Edit" to find Tab stops, which takes in rich edits too.
void* CEditUI::GetInterface(const std::wstring& name) {
  if (name == L"Edit") return this;
  return CLabelUI::GetInterface(name);
}

void CEditUI::SetText(const std::wstring& text) {
  {
    auto lock = Lock();
    // Setting the same text again ends here: the version stands still, so the native widget is not
    // made to reload text it already has.
    if (text_ == text) return;
    text_ = text;
    ++text_version_;
  }
  Invalidate();
}

UINT CEditUI::GetMaxChar() const {
  auto lock = Lock();
  return max_char_;
}

void CEditUI::SetMaxChar(UINT max) {
  auto lock = Lock();
  max_char_ = max;
}

bool CEditUI::IsReadOnly() const {
  auto lock = Lock();
  return read_only_;
}

void CEditUI::SetReadOnly(bool read_only) {
  {
    auto lock = Lock();
    read_only_ = read_only;
  }
  Invalidate();
}

bool CEditUI::IsPasswordMode() const {
  auto lock = Lock();
  return password_;
}

void CEditUI::SetPasswordMode(bool password) {
  {
    auto lock = Lock();
    password_ = password;
  }
  Invalidate();
}

bool CEditUI::IsMultiLine() const {
  auto lock = Lock();
  return multi_line_;
}

void CEditUI::SetFocusedImage(const std::wstring& image) {
  {
    auto lock = Lock();
    focused_image_ = image;
  }
  Invalidate();
}

std::wstring CEditUI::GetFocusedImage() const {
  auto lock = Lock();
  return focused_image_;
}

unsigned CEditUI::GetTextVersion() const {
  auto lock = Lock();
  return text_version_;
}

std::wstring CEditUI::GetTip() const {
  auto lock = Lock();
  return tip_;
}

void CEditUI::SetTip(const std::wstring& tip) {
  {
    auto lock = Lock();
    tip_ = tip;
  }
  Invalidate();
}

void CEditUI::SetTipColor(Colour colour) {
  {
    auto lock = Lock();
    tip_colour_ = colour;
  }
  Invalidate();
}

bool CEditUI::ShowsTip() const {
  auto lock = Lock();
  return !tip_.empty() && text_.empty() && !focused_;
}

void CEditUI::OnInputText(const std::wstring& text) {
  {
    auto lock = Lock();
    if (read_only_) return;
    // With a maximum of 5, "abcdefg" is stored as "abcde"; a maximum of 0 stores nothing.
    std::wstring cut = text.substr(0, max_char_);
    // Compared after the cut, so a further character in a full box changes nothing and sends no
    // notification.
    if (text_ == cut) return;
    text_ = std::move(cut);
  }
  Notify(kNotifyTextChanged);
}

void CEditUI::OnInputReturn() {
  if (!IsMultiLine()) Notify(kNotifyReturn);
}

void CEditUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
    // The hint goes and comes with the focus.
    CLabelUI::DoEvent(event);
    // ShowsTip and PaintStatusImage both depend on focused_, so the box has to be drawn again
    // after the base class has had the event.
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) {
    if (IsEnabled()) SetFocus();
    return;
  }
  // Each key is turned into a whole new text: "d" after "abc" calls OnInputText with "abcd".
  // Backspace in an empty box passes the empty text on, which equals the old one and sends
  // nothing. Other control characters are swallowed.
  if (event.Type == UIEVENT_CHAR && IsEnabled()) {
    if (event.chKey == L'\r') {
      OnInputReturn();
    } else if (event.chKey == L'\b') {
      std::wstring text = GetText();
      if (!text.empty()) text.pop_back();
      OnInputText(text);
    } else if (event.chKey >= L' ') {
      OnInputText(GetText() + event.chKey);
    }
    return;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"maxchar")) {
    SetMaxChar(static_cast<UINT>(ParseInt(value)));
  } else if (NameEquals(name, L"readonly")) {
    SetReadOnly(ParseBool(value));
  } else if (NameEquals(name, L"password")) {
    SetPasswordMode(ParseBool(value));
  } else if (NameEquals(name, L"multiline")) {
    auto lock = Lock();
    multi_line_ = ParseBool(value);
  } else if (NameEquals(name, L"focusedimage")) {
    SetFocusedImage(value);
  } else if (NameEquals(name, L"tipvalue")) {
    SetTip(value);
  } else if (NameEquals(name, L"tipvaluecolor")) {
    SetTipColor(ParseColour(value));
  } else if (NameEquals(name, L"normalimage")) {
    auto lock = Lock();
    normal_image_ = value;
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CEditUI::PaintStatusImage(cairo_t* cr) {
  // DrawImage returns false for a missing image, so a focused box then falls back to
  // normal_image_.
  if (focused_ && !focused_image_.empty() && DrawImage(cr, pos_, focused_image_)) return;
  if (!normal_image_.empty()) DrawImage(cr, pos_, normal_image_);
}

// The native widget draws the text on a display; the headless drawing shows it itself.
void CEditUI::PaintText(cairo_t* cr) {
  if (ShowsTip()) {
    RECT rect = pos_;
    rect.left += text_padding_.left;
    rect.top += text_padding_.top;
    rect.right -= text_padding_.right;
    rect.bottom -= text_padding_.bottom;
    CRenderEngine::DrawText(cr, manager_, rect, tip_, tip_colour_, font_, text_style_ | DT_END_ELLIPSIS, false);
    return;
  }
  if (Display().IsDrawn()) return;
  if (!password_) {
    CLabelUI::PaintText(cr);
    return;
  }
  // The label's PaintText reads text_, so the field holds stars for the time of the call: "abc" is
  // drawn as "***". This relies on the lock that CPaintManagerUI::Paint holds throughout the
  // drawing; without it another thread could read the stars as the text.
  const std::wstring saved = text_;
  text_.assign(saved.size(), L'*');
  CLabelUI::PaintText(cr);
  text_ = saved;
}

// Wraps at words and accepts up to 2147483647 characters, in practice no limit.
CRichEditUI::CRichEditUI() {
  multi_line_ = true;
  max_char_ = 0x7FFFFFFF;
  text_style_ = DT_WORDBREAK;
}

std::wstring CRichEditUI::GetClass() const { return L"RichEditUI"; }

void* CRichEditUI::GetInterface(const std::wstring& name) {
  if (name == L"RichEdit") return this;
  return CEditUI::GetInterface(name);
}

}  // namespace ui

namespace ui {

// The listener is not owned: it must outlive the edit or be taken off with null, which DoEvent
// accepts.
void CRichEditUI::SetRichEditEventListener(IRichEditEventListener* listener) {
  auto lock = Lock();
  listener_ = listener;
}

void CRichEditUI::DoEvent(TEventUI& event) {
  IRichEditEventListener* listener = nullptr;
  {
    auto lock = Lock();
    listener = listener_;
  }
  // The listener is called before the edit handles the event itself, and after this method's own
  // lock is released.
  if (listener && event.Type == UIEVENT_SETFOCUS) listener->OnRichEditSetFocus(this);
  if (listener && event.Type == UIEVENT_KILLFOCUS) listener->OnRichEditKillFocus(this);
  CEditUI::DoEvent(event);
}

}  // namespace ui
