// Lists: a header of column items over a scrolling body of rows. Rows are list elements: a
// horizontal layout of controls (container element) or one line of text (label element).
#pragma once

#include "ui/core/controls.h"
#include "ui/layouts/layouts.h"

namespace ui {

class CListUI;

class CListHeaderItemUI : public CButtonUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool Activate() override;
};

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

// What rows have in common: an index in the list, selection and hover.
class IListItemUI {
 public:
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int index) = 0;
  virtual CListUI* GetOwner() const = 0;
  virtual void SetOwner(CListUI* owner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool select = true) = 0;

 protected:
  ~IListItemUI() = default;
};

// The state every row keeps, under the control's lock: its index, its list, selection and
// hover. Base is the control the row is (a layout of controls or a label).
template <class Base>
class CListItemUI : public Base, public IListItemUI {
 public:
  void* GetInterface(const std::wstring& name) override;
  int GetIndex() const override;
  void SetIndex(int index) override;
  CListUI* GetOwner() const override;
  void SetOwner(CListUI* owner) override;
  bool IsSelected() const override;
  bool Select(bool select = true) override;
  bool IsHot() const;
  void DoEvent(TEventUI& event) override;
  void PaintBkColor(cairo_t* cr) override;

 protected:
  int index_ = -1;
  CListUI* owner_ = nullptr;
  bool selected_ = false;
  bool hot_ = false;
};

class CListContainerElementUI : public CListItemUI<CHorizontalLayoutUI> {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

// A cell of a container row: its controls side by side.
class CListContainerColumnItemUI : public CHorizontalLayoutUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

class CListLabelElementUI : public CListItemUI<CLabelUI> {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

class CListUI : public CVerticalLayoutUI {
 public:
  CListUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  CListHeaderUI* GetHeader() const { return header_; }
  CVerticalLayoutUI* GetList() const { return body_; }

  // Rows go to the body, a header to the header; indexes count rows only.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  // The rows in order (each of them once), moved rather than made again; false when the order
  // does not hold every row once.
  bool SetItemOrder(const std::vector<CControlUI*>& order);
  int GetCount() const;

  int GetCurSel() const;
  // Selects one row ("itemselect" with the new and old index); -1 clears the selection.
  bool SelectItem(int index);
  void EnsureVisible(int index);
  // Row colours.
  Colour GetSelectedItemBkColor() const;
  Colour GetHotItemBkColor() const;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // The header on top (its own height; none while it has no columns), the rows below it.
  void SetPos(RECT rect, bool need_invalidate = true) override;

 private:
  void Renumber(int from);

  CListHeaderUI* header_;
  CVerticalLayoutUI* body_;
  int cur_sel_ = -1;
  Colour selected_bk_ = 0xFFC1E3FF;
  Colour hot_bk_ = 0xFFE9F5FF;
};

}  // namespace ui
