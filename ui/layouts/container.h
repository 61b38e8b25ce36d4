// Containers: children with insets, spacing, float positions, stretch and a vertical scroll
// range. A container owns its children unless told otherwise; the layouts (layouts.h) place them.
#pragma once

#include <vector>

#include "ui/core/control.h"

namespace ui {

class CContainerUI : public CControlUI {
 public:
  CContainerUI() = default;
  ~CContainerUI() override;

  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  bool SetItemIndex(CControlUI* control, int index);
  // Puts the children in order, which holds each of them once; false (nothing moved) when it
  // does not.
  bool SetItemOrder(const std::vector<CControlUI*>& order);
  int GetCount() const;
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Removes and (when the container destroys its children) deletes the control.
  virtual bool Remove(CControlUI* control);
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();
  bool IsAutoDestroy() const;
  void SetAutoDestroy(bool auto_destroy);

  RECT GetInset() const;
  void SetInset(RECT inset);
  int GetChildPadding() const;
  void SetChildPadding(int padding);
  // The first child named so at any depth, or null.
  CControlUI* FindSubControl(const std::wstring& name);

  // Vertical scrolling: the range is what the children need beyond the container's height.
  bool IsVScrollEnabled() const;
  void EnableScrollBar(bool vertical = true);
  SIZE GetScrollPos() const;
  SIZE GetScrollRange() const;
  void SetScrollPos(SIZE pos);
  void LineUp();
  void LineDown();

  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void SetPos(RECT rect, bool need_invalidate = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoEvent(TEventUI& event) override;
  CControlUI* FindControl(FINDCONTROLPROC proc, void* data, UINT flags) override;
  void DoPaint(cairo_t* cr, const RECT& paint) override;

 protected:
  // The area for children: the position less the inset, moved by the scroll position.
  RECT ChildArea() const;
  // Places the float children (relative to the container's top-left corner).
  void SetFloatPos(CControlUI* control);
  void PaintScrollThumb(cairo_t* cr);
  // Records how much the children need and clamps the scroll position.
  void SetScrollNeeded(int needed_height);
  // Places the children one after another, top to bottom (vertical) or left to right; a child
  // without a fixed extent along the line shares what the fixed ones leave, and across it
  // fills the area within its bounds. The extent used along the line and the largest across
  // it, paddings included.
  struct LineExtent {
    int along = 0;
    int across = 0;
  };
  LineExtent PlaceInLine(bool vertical);

  std::vector<CControlUI*> items_;
  RECT inset_;
  int child_padding_ = 0;
  bool auto_destroy_ = true;
  bool vscroll_ = false;
  int scroll_y_ = 0;
  int scroll_range_ = 0;
};

}  // namespace ui
