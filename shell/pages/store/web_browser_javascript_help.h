// The external object of a browser control (window.external): resolves method names through
// the table a derived class supplies (ignoring case and width), checks each call's arguments
// against the kinds the table declares, converts them, and hands the call to the derived
// class. Reference-counted: the object deletes itself when its last reference goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "ui/web/web_browser.h"

// A COM code of a call whose arguments do not fit (count, kind).
constexpr plat::HRESULT DISP_E_TYPEMISMATCH = static_cast<plat::HRESULT>(0x80020005);
constexpr plat::HRESULT DISP_E_BADPARAMCOUNT = static_cast<plat::HRESULT>(0x8002000E);

class CWebBrowserJavascriptHelp : public ui::CWebBrowserEventHandler, public ui::IExternalDispatch {
 public:
  // One method: its name, dispatch id and argument kinds, one letter each in the page's order
  // ('t' text, 'n' 64-bit integer).
  struct JsMethod {
    const wchar_t* name;
    ui::DISPID id;
    const char* kinds;
  };

  CWebBrowserJavascriptHelp() = default;
  CWebBrowserJavascriptHelp(const CWebBrowserJavascriptHelp&) = delete;
  CWebBrowserJavascriptHelp& operator=(const CWebBrowserJavascriptHelp&) = delete;

  long AddRef();
  // Deletes the object when the count reaches 0; returns the new count.
  long Release();

  ui::IExternalDispatch* GetExternal() override { return this; }
  // The first table entry whose name equals the name; DISP_E_UNKNOWNNAME when none does.
  plat::HRESULT GetIDsOfNames(const std::wstring& name, ui::DISPID* id) override;
  // E_NOTIMPL for an id outside the table; DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH for
  // arguments that do not fit; else what InvokeMethod answers.
  plat::HRESULT Invoke(ui::DISPID id, const std::vector<ui::Variant>& params,
                       ui::Variant* result) override;

  // A text argument: a text, or a number written in decimal.
  static bool ToText(const ui::Variant& value, std::wstring* text);
  // A number argument: a number, or a text that is a whole decimal 64-bit integer.
  static bool ToNumber(const ui::Variant& value, long long* number);

 protected:
  ~CWebBrowserJavascriptHelp() override = default;
  // The method table; false when there is none.
  virtual bool GetMethodTable(const JsMethod** table, std::size_t* count) const;
  // Runs a method of the table; arguments are converted to their kinds (text: String, number:
  // Int). S_OK when it ran.
  virtual plat::HRESULT InvokeMethod(ui::DISPID id, const std::vector<ui::Variant>& params,
                                     ui::Variant* result);

 private:
  std::atomic<long> refs_{1};
};
