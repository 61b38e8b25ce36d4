/*
 * Carries a script's call on window.external to a derived class. GetIDsOfNames turns the method
 * name into an id, then Invoke finds that id in the same table, converts the arguments and calls
 * InvokeMethod. The base class supplies no table, so by itself it knows no names and runs nothing.
 */
#include "shell/pages/store/web_browser_javascript_help.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

long CWebBrowserJavascriptHelp::AddRef() { return ++refs_; }

long CWebBrowserJavascriptHelp::Release() {
  // The count is read once, from the decrement itself. Reading refs_ again could see another
  // thread's change, or touch an object already deleted.
  const long left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool CWebBrowserJavascriptHelp::GetMethodTable(const JsMethod**, std::size_t*) const { return false; }

plat::HRESULT CWebBrowserJavascriptHelp::InvokeMethod(ui::DISPID, const std::vector<ui::Variant>&,
                                                      ui::Variant*) {
  return plat::E_NOTIMPL;
}

plat::HRESULT CWebBrowserJavascriptHelp::GetIDsOfNames(const std::wstring& name, ui::DISPID* id) {
  const JsMethod* table = nullptr;
  std::size_t count = 0;
  if (!id || !GetMethodTable(&table, &count) || !table || count == 0) return ui::DISP_E_UNKNOWNNAME;
  for (std::size_t i = 0; i < count; ++i) {
    if (ui::NamesEqualIgnoringCaseAndWidth(table[i].name, name)) {
      *id = table[i].id;
      return plat::S_OK;
    }
  }
  return ui::DISP_E_UNKNOWNNAME;
}

plat::HRESULT CWebBrowserJavascriptHelp::Invoke(ui::DISPID id, const std::vector<ui::Variant>& params,
                                                ui::Variant* result) {
  const JsMethod* table = nullptr;
  std::size_t count = 0;
  if (!GetMethodTable(&table, &count) || !table) return plat::E_NOTIMPL;
  const JsMethod* method = nullptr;
  for (std::size_t i = 0; i < count && !method; ++i) {
    if (table[i].id == id) method = &table[i];
  }
  if (!method) return plat::E_NOTIMPL;
  const std::string kinds = method->kinds;
  // One letter per argument, so the kinds "tn" demand exactly two and an empty string demands
  // none.
  if (params.size() != kinds.size()) return DISP_E_BADPARAMCOUNT;
  std::vector<ui::Variant> converted;
  converted.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (kinds[i] == 'n') {
      long long number = 0;
      if (!ToNumber(params[i], &number)) return DISP_E_TYPEMISMATCH;
      converted.push_back(ui::Variant::FromInt(static_cast<long>(number)));
    } else {
      std::wstring text;
      // Every kind other than 'n' is handled as text. One argument that does not convert ends the
      // call before InvokeMethod runs.
      if (!ToText(params[i], &text)) return DISP_E_TYPEMISMATCH;
      converted.push_back(ui::Variant::FromString(std::move(text)));
    }
  }
  ui::Variant ignored;
  // A caller may pass no result; the derived class still gets a valid place to write one.
  return InvokeMethod(id, converted, result ? result : &ignored);
}

bool CWebBrowserJavascriptHelp::ToText(const ui::Variant& value, std::wstring* text) {
  switch (value.vt) {
    case ui::Variant::String: *text = value.bstrVal; return true;
    case ui::Variant::Int:
    case ui::Variant::UInt16: *text = std::to_wstring(value.lVal); return true;
    default: return false;
  }
}

bool CWebBrowserJavascriptHelp::ToNumber(const ui::Variant& value, long long* number) {
  switch (value.vt) {
    case ui::Variant::Int:
    case ui::Variant::UInt16: *number = value.lVal; return true;
    case ui::Variant::String: {
      const std::wstring& text = value.bstrVal;
      // The longest valid text is the smallest 64-bit value, -9223372036854775808, which has 20
      // characters.
      if (text.empty() || text.size() > 20) return false;
      for (std::size_t i = 0; i < text.size(); ++i) {
        // A minus counts only as the first character with something after it, so "-5" passes while
        // "-", "5-" and "+5" are refused. Blanks are refused too, although wcstoll would skip
        // leading ones.
        const bool sign = i == 0 && text[i] == L'-' && text.size() > 1;
        if (!sign && (text[i] < L'0' || text[i] > L'9')) return false;
      }
      errno = 0;
      const long long parsed = std::wcstoll(text.c_str(), nullptr, 10);
      // Twenty digits can still be too large: 99999999999999999999 passes the checks above and is
      // caught here. errno is cleared first because wcstoll leaves it alone on success.
      if (errno == ERANGE) return false;
      *number = parsed;
      return true;
    }
    default: return false;
  }
}
