// The layouts: a column, a row, a grid of tiles and tabs (one child visible at a time).
#pragma once

#include <string>

#include "ui/layouts/container.h"

namespace ui {

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rect, bool need_invalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rect, bool need_invalidate = true) override;
};

// Children in a grid: "columns" fixed, or as many "itemsize" cells as fit in a row.
class CTileLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rect, bool need_invalidate = true) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  int GetColumns() const;
  void SetColumns(int columns);
  SIZE GetItemSize() const;
  void SetItemSize(SIZE size);

 private:
  int columns_ = 0;
  SIZE item_size_;
};

// One child visible at a time.
class CTabLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  int GetCurSel() const;
  bool SelectItem(int index);
  bool SelectItem(CControlUI* control);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 private:
  int cur_sel_ = -1;
};

}  // namespace ui
