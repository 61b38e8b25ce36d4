// What a page passes to the store's window.external, decoded as the program decodes it: the
// method name as the bridge resolves it, the call's JSON argument list as the web view reads
// it, and each argument's conversion to the kind the method takes. Input: the name, a line
// break, the list. The converted call reaches a recorder, never the program's windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "shell/pages/store/app_web_browser_javascript.h"
#include "shell/pages/store/web_browser_javascript_help.h"
#include "ui/web/web_browser.h"

namespace {

// The store's method table; each converted call is checked against the kinds it declares.
class Recorder : public CWebBrowserJavascriptHelp {
 protected:
  bool GetMethodTable(const JsMethod** table, std::size_t* count) const override {
    *table = CAppWebBrowserJavaScript::MethodTable(count);
    return true;
  }

  plat::HRESULT InvokeMethod(ui::DISPID id, const std::vector<ui::Variant>& params, ui::Variant*) override {
    std::size_t count = 0;
    const JsMethod* table = CAppWebBrowserJavaScript::MethodTable(&count);
    for (std::size_t i = 0; i < count; ++i) {
      if (table[i].id != id) continue;
      const std::string kinds = table[i].kinds;
      if (params.size() != kinds.size()) __builtin_trap();
      for (std::size_t at = 0; at < params.size(); ++at) {
        const auto wanted = kinds[at] == 'n' ? ui::Variant::Int : ui::Variant::String;
        if (params[at].vt != wanted) __builtin_trap();
      }
      return plat::S_OK;
    }
    __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::wstring name = plat::Utf8ToWide(input.substr(0, line));
  const std::vector<ui::Variant> args =
      ui::ParseBridgeArgs(line == std::string::npos ? std::string() : input.substr(line + 1));
  for (const ui::Variant& arg : args) {
    std::wstring text;
    long long number = 0;
    CWebBrowserJavascriptHelp::ToText(arg, &text);
    CWebBrowserJavascriptHelp::ToNumber(arg, &number);
  }
  auto* bridge = new Recorder;
  ui::Variant result;
  ui::DISPID id = 0;
  if (bridge->GetIDsOfNames(name, &id) == plat::S_OK) bridge->Invoke(id, args, &result);
  // Every method sees the arguments too, so each kind's conversion meets them.
  std::size_t count = 0;
  const CWebBrowserJavascriptHelp::JsMethod* table = CAppWebBrowserJavaScript::MethodTable(&count);
  for (std::size_t i = 0; i < count; ++i) bridge->Invoke(table[i].id, args, &result);
  bridge->Release();
  return 0;
}
