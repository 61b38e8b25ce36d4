// Where the texts of one paint were drawn, for checks of a window's layout: each text's box as
// it shows (clipped as drawn) and whether its own box cut it without an ellipsis. A log
// collects the texts drawn on its thread while it lives; without one, drawing records nothing.
// A text a later cover hides wholly (a veil drawn over a page) is dropped: only what shows
// is checked.
#pragma once

#include <string>
#include <vector>

#include "ui/base/ui_defs.h"

namespace ui {

struct DrawnText {
  std::wstring text;
  RECT box;          // the glyphs that show, in client coordinates
  RECT control;      // the box the text was given
  bool cut = false;  // wider or taller than its box and not ended with an ellipsis
};

class DrawnTextLog {
 public:
  DrawnTextLog();
  ~DrawnTextLog();
  DrawnTextLog(const DrawnTextLog&) = delete;
  DrawnTextLog& operator=(const DrawnTextLog&) = delete;

  const std::vector<DrawnText>& Texts() const { return texts_; }

  // The log of this thread, or null.
  static DrawnTextLog* Current();
  void Add(DrawnText text) { texts_.push_back(std::move(text)); }
  // Something opaque was drawn over area: the texts drawn before it wholly under it are hidden.
  void Cover(const RECT& area);

 private:
  DrawnTextLog* outer_;
  std::vector<DrawnText> texts_;
};

}  // namespace ui
