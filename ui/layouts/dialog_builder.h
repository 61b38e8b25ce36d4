// Builds a control tree from a layout: a file of the skin, a resource number of the skin's
// map (type "XML"), or XML text. A builder keeps the parsed markup, so later Create calls
// without a layout make independent copies (rows of a list, for example).
#pragma once

#include <memory>

#include "ui/core/control.h"

namespace ui {

class CPaintManagerUI;

class IDialogBuilderCallback {
 public:
  // A control for an element the layer does not know, or null.
  virtual CControlUI* CreateControl(const wchar_t* class_name) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

class CDialogBuilder {
 public:
  CDialogBuilder();
  ~CDialogBuilder();
  CDialogBuilder(const CDialogBuilder&) = delete;
  CDialogBuilder& operator=(const CDialogBuilder&) = delete;

  // The root control, or null when the layout cannot be read. With a manager the window
  // attributes (size, caption, round corners, fonts, defaults) go to it.
  CControlUI* Create(int resource, const wchar_t* type, IDialogBuilderCallback* callback = nullptr,
                     CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
  // A file name of the skin (or absolute), or XML text starting with '<'.
  CControlUI* Create(const std::wstring& layout, const wchar_t* type = nullptr,
                     IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                     CControlUI* parent = nullptr);
  // A new tree from the markup this builder kept.
  CControlUI* Create(IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                     CControlUI* parent = nullptr);

  // The parse error of the last layout ("" when it read).
  const std::string& GetLastError() const { return error_; }

 private:
  struct Markup;
  bool Load(const std::string& text);
  std::unique_ptr<Markup> markup_;
  std::string error_;
};

// A control of a class name as layouts write it ("Button", "VerticalLayout", ...), or null.
CControlUI* CreateControlOfClass(const std::wstring& class_name);

}  // namespace ui
