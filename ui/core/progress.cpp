/*
 * Draws a bar whose filled part grows from the left as a value moves between two limits, and an
 * image strip stepped by a control timer. Setters and layout attributes change the fields under
 * Lock(), and the paint methods turn them into pixels. The bar's limits need to be set before its
 * value, which is clamped on arrival. The strip's timer event comes back through DoEvent, which
 * advances the frame and invalidates the control.
 */
#include "ui/core/progress.h"

#include "ui/core/image_property.h"
#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace ui {

QUIL_IMAGE_PROPERTY(CProgressUI, GetForeImage, SetForeImage, fore_progress_image_)

std::wstring CProgressUI::GetClass() const { return L"ProgressUI"; }

void* CProgressUI::GetInterface(const std::wstring& name) {
  if (name == L"Progress") return this;
  return CLabelUI::GetInterface(name);
}

int CProgressUI::GetMinValue() const {
  auto lock = Lock();
  return min_;
}

void CProgressUI::SetMinValue(int value) {
  auto lock = Lock();
  min_ = value;
}

int CProgressUI::GetMaxValue() const {
  auto lock = Lock();
  return max_value_;
}

void CProgressUI::SetMaxValue(int value) {
  auto lock = Lock();
  max_value_ = value;
}

int CProgressUI::GetValue() const {
  auto lock = Lock();
  return value_;
}

void CProgressUI::SetValue(int value) {
  {
    auto lock = Lock();
    // Clamps to the limits held now: with the default 0 to 100, 150 is stored as 100, and a later
    // maximum of 200 does not bring it back.
    value_ = std::max(min_, std::min(value, max_value_));
  }
  Invalidate();
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"min")) {
    SetMinValue(ParseInt(value));
  } else if (NameEquals(name, L"max")) {
    SetMaxValue(ParseInt(value));
  } else if (NameEquals(name, L"value")) {
    SetValue(ParseInt(value));
  } else if (NameEquals(name, L"foreimage")) {
    SetForeImage(value);
  } else if (NameEquals(name, L"forecolor")) {
    auto lock = Lock();
    fore_colour_ = ParseColour(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::PaintStatusImage(cairo_t* cr) {
  // Keeps a zero or negative range out of the division below.
  if (max_value_ <= min_) return;
  RECT done = pos_;
  // The product is computed in long long because width times progress can exceed int. With left
  // 10, width 200, limits 0 to 100 and value 25, the right edge is 10 + 200 * 25 / 100 = 60.
  done.right = pos_.left + static_cast<int>(static_cast<long long>(pos_.Width()) *
                                            (value_ - min_) / (max_value_ - min_));
  if (done.IsEmpty()) return;
  if (fore_colour_) CRenderEngine::DrawColor(cr, done, fore_colour_, border_round_);
  if (!fore_progress_image_.empty()) {
    cairo_save(cr);
    cairo_rectangle(cr, done.left, done.top, done.Width(), done.Height());
    cairo_clip(cr);
    // Drawn over the whole bar but clipped to the done part, so progress uncovers the image
    // instead of squeezing it.
    DrawImage(cr, pos_, fore_progress_image_);
    cairo_restore(cr);
  }
}

// Animation: the background image is a horizontal strip of frames.

std::wstring CAnimationUI::GetClass() const { return L"AnimationUI"; }

void* CAnimationUI::GetInterface(const std::wstring& name) {
  if (name == L"Animation") return this;
  return CLabelUI::GetInterface(name);
}

int CAnimationUI::GetFrameCount() const {
  auto lock = Lock();
  return frames_;
}

int CAnimationUI::GetCurrentFrame() const {
  auto lock = Lock();
  return frame_;
}

void CAnimationUI::Start() {
  if (manager_ && IsVisible() && GetFrameCount() > 1) manager_->SetTimer(this, kFrameTimer, elapse_);
}

void CAnimationUI::DoInit() { Start(); }

void CAnimationUI::SetVisible(bool visible) {
  // Comes first because Start checks IsVisible and would otherwise see the old state.
  CLabelUI::SetVisible(visible);
  if (!manager_) return;
  if (visible) {
    Start();
  } else {
    manager_->KillTimer(this, kFrameTimer);
  }
}

void CAnimationUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    {
      auto lock = Lock();
      // Wraps round: with 4 frames, frame 3 is followed by 0.
      frame_ = (frame_ + 1) % std::max(1, frames_);
    }
    Invalidate();
    return;
  }
  CLabelUI::DoEvent(event);
}

void CAnimationUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"frames")) {
    auto lock = Lock();
    frames_ = std::max(1, ParseInt(value));
  } else if (NameEquals(name, L"elapse")) {
    auto lock = Lock();
    elapse_ = static_cast<UINT>(std::max(10, ParseInt(value)));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CAnimationUI::PaintBkImage(cairo_t* cr) {
  if (bk_image_.empty()) return;
  CRenderEngine::DrawImageFrame(cr, manager_, pos_, bk_image_, frame_, frames_);
}

}  // namespace ui
