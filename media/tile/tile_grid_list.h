// The scrolling list of a month grid ("TileGrid" in layouts). It holds only the lines in and
// near its view: each time it is laid out or scrolled, its source puts the lines that cross the
// view (and a view's height above and below it) into it and takes the others out, and the list
// places each line where the whole grid has it. Its scroll range is the whole grid's height.
//
// Lines taken out are kept as spares for the source to use again, never deleted while the list
// lives: a scroll may come from an event of a control inside a line that leaves the view.
#pragma once

#include <functional>
#include <vector>

#include "ui/layouts/layouts.h"

inline constexpr wchar_t kTileGridListClass[] = L"TileGrid";

class CTileGridListUI : public ui::CVerticalLayoutUI {
 public:
  class Source {
   public:
    // The list was laid out this wide; the lines may change with it (before GridHeight is asked).
    virtual void WidthChanged(int width) = 0;
    // The height of every line together.
    virtual int GridHeight() const = 0;
    // The lines that cross [top, bottom) of the grid are to be in the list, no others.
    virtual void ShowRange(int top, int bottom) = 0;
    // The list is being destroyed: the source lets go of it.
    virtual void ListDestroyed() = 0;

   protected:
    ~Source() = default;
  };

  ~CTileGridListUI() override;

  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(ui::RECT rect, bool need_invalidate = true) override;
  // Drops the lines shown; the spares stay for later lines.
  void RemoveAll() override;

  // The source until it is set to null (a source that goes first does so).
  void SetSource(Source* source) { source_ = source; }
  // The lines changed: the view is filled again now and laid out at the next paint.
  void Refresh();

  // For the source: a line enters the list at top (grid coordinates; lines stay in the order of
  // their tops), or leaves it for the spares.
  void ShowLine(ui::CControlUI* line, int top);
  void HideLine(ui::CControlUI* line);
  // A spare the test accepts, taken out of the spares; null when none does.
  ui::CControlUI* TakeSpare(const std::function<bool(ui::CControlUI*)>& accept);
  // Keeps a control that left a line (a tile) as a spare.
  void AddSpare(ui::CControlUI* control);

 private:
  // Fills [scroll - view, scroll + 2 view) of the grid from the source.
  void ShowAroundView();

  Source* source_ = nullptr;
  // The top of each line in items_, in the same order.
  std::vector<int> tops_;
  std::vector<ui::CControlUI*> spares_;
};
