/*
 * Stores how a text looks (colours, font id, alignment bits, padding, markup flag) and draws it
 * inside the control's box. Layout attributes are parsed in SetAttribute and mostly go through the
 * public setters, which change a field under the tree lock and then ask for a redraw. PaintText
 * puts the fields together and leaves the drawing to CRenderEngine. EstimateSize measures with the
 * same font and markup flag, so a label that sizes itself matches what is drawn.
 */
#include "ui/core/label.h"

#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace ui {
namespace {

// Replaces the horizontal bits and keeps the rest: "right" on DT_CENTER | DT_SINGLELINE gives
// DT_RIGHT | DT_SINGLELINE. A value with neither word means left, which is the absence of both
// bits.
UINT ParseAlign(const std::wstring& value, UINT style) {
  style &= ~(DT_CENTER | DT_RIGHT);
  if (value.find(L"center") != std::wstring::npos) style |= DT_CENTER;
  if (value.find(L"right") != std::wstring::npos) style |= DT_RIGHT;
  return style;
}

}  // namespace

CLabelUI::CLabelUI() = default;

std::wstring CLabelUI::GetClass() const { return L"LabelUI"; }

void* CLabelUI::GetInterface(const std::wstring& name) {
  if (name == L"Label") return this;
  return CControlUI::GetInterface(name);
}

Colour CLabelUI::GetTextColor() const {
  auto lock = Lock();
  return text_colour_;
}

void CLabelUI::SetTextColor(Colour colour) {
  {
    auto lock = Lock();
    text_colour_ = colour;
  }
  Invalidate();
}

Colour CLabelUI::GetDisabledTextColor() const {
  auto lock = Lock();
  return disabled_text_colour_;
}

void CLabelUI::SetDisabledTextColor(Colour colour) {
  {
    auto lock = Lock();
    disabled_text_colour_ = colour;
  }
  Invalidate();
}

int CLabelUI::GetFont() const {
  auto lock = Lock();
  return font_;
}

void CLabelUI::SetFont(int font) {
  {
    auto lock = Lock();
    font_ = font;
  }
  Invalidate();
}

UINT CLabelUI::GetTextStyle() const {
  auto lock = Lock();
  return text_style_;
}

void CLabelUI::SetTextStyle(UINT style) {
  {
    auto lock = Lock();
    text_style_ = style;
  }
  Invalidate();
}

RECT CLabelUI::GetTextPadding() const {
  auto lock = Lock();
  return text_padding_;
}

void CLabelUI::SetTextPadding(RECT padding) {
  {
    auto lock = Lock();
    text_padding_ = padding;
  }
  Invalidate();
}

bool CLabelUI::IsShowHtml() const {
  auto lock = Lock();
  return show_html_;
}

void CLabelUI::SetShowHtml(bool show_html) {
  {
    auto lock = Lock();
    show_html_ = show_html;
  }
  Invalidate();
}

SIZE CLabelUI::EstimateSize(SIZE available) {
  auto lock = Lock();
  // A fixed width above 0 wins over measuring, even when autocalcwidth is on.
  if (!auto_calc_width_ || fixed_.cx > 0) return fixed_;
  const SIZE text = CRenderEngine::MeasureText(manager_, text_, font_, show_html_, available.cx);
  // A text 80 wide with 5 of padding on each side asks for 90. The height is not measured; it
  // stays the fixed one, where 0 leaves it to the parent.
  return SIZE{text.cx + text_padding_.left + text_padding_.right, fixed_.cy};
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"textcolor")) {
    SetTextColor(ParseColour(value));
  } else if (NameEquals(name, L"disabledtextcolor")) {
    SetDisabledTextColor(ParseColour(value));
  } else if (NameEquals(name, L"font")) {
    SetFont(ParseInt(value));
  } else if (NameEquals(name, L"align")) {
    SetTextStyle(ParseAlign(value, GetTextStyle()));
  } else if (NameEquals(name, L"valign")) {
    // Any value without "center" clears the bit, which puts the text at the top.
    UINT style = GetTextStyle() & ~DT_VCENTER;
    if (value.find(L"center") != std::wstring::npos) style |= DT_VCENTER;
    SetTextStyle(style);
  } else if (NameEquals(name, L"textpadding")) {
    SetTextPadding(ParseRect(value));
  } else if (NameEquals(name, L"showhtml")) {
    SetShowHtml(ParseBool(value));
  } else if (NameEquals(name, L"endellipsis")) {
    const UINT style = GetTextStyle();
    SetTextStyle(ParseBool(value) ? style | DT_END_ELLIPSIS : style & ~DT_END_ELLIPSIS);
  } else if (NameEquals(name, L"multiline") || NameEquals(name, L"wordbreak")) {
    const UINT style = GetTextStyle();
    // The two bits exclude each other, so setting one has to clear the other: true wraps at words,
    // false goes back to a single line. Both attribute names do the same.
    SetTextStyle(ParseBool(value) ? (style | DT_WORDBREAK) & ~DT_SINGLELINE
                                  : (style | DT_SINGLELINE) & ~DT_WORDBREAK);
  } else if (NameEquals(name, L"autocalcwidth")) {
    auto lock = Lock();
    auto_calc_width_ = ParseBool(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::PaintText(cairo_t* cr) {
  if (text_.empty()) return;
  // A colour of 0 means not set: the manager's default is used, or opaque black while the control
  // is in no tree.
  Colour colour = text_colour_ ? text_colour_ : (manager_ ? manager_->GetDefaultFontColor() : 0xFF000000u);
  // Without a disabled colour of its own, a disabled label keeps the normal one.
  if (!IsEnabled() && disabled_text_colour_) colour = disabled_text_colour_;
  RECT rect = pos_;
  // The padding shrinks the box from each side: 10 to 110 with 4 left and right leaves 14 to 106
  // for the text.
  rect.left += text_padding_.left;
  rect.top += text_padding_.top;
  rect.right -= text_padding_.right;
  rect.bottom -= text_padding_.bottom;
  CRenderEngine::DrawText(cr, manager_, rect, text_, colour, font_, text_style_, show_html_);
}

CTextUI::CTextUI() {
  text_style_ = DT_WORDBREAK;
  show_html_ = false;
}

std::wstring CTextUI::GetClass() const { return L"TextUI"; }

// Answers as "Text" and, through the base class, as "Label" too.
void* CTextUI::GetInterface(const std::wstring& name) {
  if (name == L"Text") return this;
  return CLabelUI::GetInterface(name);
}

void CTextUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && GetText().find(L"{a") != std::wstring::npos) {
    Notify(kNotifyLink, 0);
    return;
  }
  CLabelUI::DoEvent(event);
}

}  // namespace ui
