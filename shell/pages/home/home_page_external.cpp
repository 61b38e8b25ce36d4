/*
 * Answers the script's calls in two steps: GetIDsOfNames turns a method name into an id, and
 * Invoke acts on that id. The log call is handled on the spot, while the other three post a
 * message to the page window, so the script gets its answer before the page has done the work.
 */
#include "shell/pages/home/home_page_external.h"


#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "shell/pages/home/home_messages.h"

namespace {

struct Method {
  const wchar_t* name;
  ui::DISPID id;
};

constexpr ui::DISPID kJSLogger = 13600;
constexpr ui::DISPID kRefreshScreenShot = 13700;
constexpr ui::DISPID kSaveScreenShot = 13701;
constexpr ui::DISPID kGetTMSData = 13704;
constexpr Method kMethods[] = {{L"JSLogger", kJSLogger},
                               {L"RefreshScreenShot", kRefreshScreenShot},
                               {L"SaveScreenShot", kSaveScreenShot},
                               {L"GetTMSData", kGetTMSData}};

// Reads an optional argument as text: one that was not passed gives an empty string, and a value
// that is not a string is written as the number in lVal.
std::string Text(const std::vector<ui::Variant>& params, size_t index) {
  if (index >= params.size()) return {};
  const ui::Variant& value = params[index];
  return value.vt == ui::Variant::String ? plat::WideToUtf8(value.bstrVal) : std::to_string(value.lVal);
}

}  // namespace

plat::HRESULT CHomePageExternal::GetIDsOfNames(const std::wstring& name, ui::DISPID* id) {
  for (const Method& method : kMethods) {
    if (ui::NamesEqualIgnoringCaseAndWidth(name, method.name)) {
      *id = method.id;
      return plat::S_OK;
    }
  }
  return ui::DISP_E_UNKNOWNNAME;
}

plat::HRESULT CHomePageExternal::Invoke(ui::DISPID id, const std::vector<ui::Variant>& params, ui::Variant*) {
  switch (id) {
    case kJSLogger: {
      // The level may come as a number or as decimal text, so 2 and "2" both log 2; with no
      // arguments it is 0.
      const long level = params.empty() ? 0 : params[0].vt == ui::Variant::String ? std::wcstol(params[0].bstrVal.c_str(), nullptr, 10) : params[0].lVal;
      TraceLog("JSLogger:%ld,\ttitle=[%s],\tdesc=[%s]\n", level, Text(params, 1).c_str(), Text(params, 2).c_str());
      return plat::S_OK;
    }
    case kRefreshScreenShot:
      // Without a page window the request is dropped, yet the script still sees success.
      if (page_) plat::PostMessage(page_, WM_WEB_REFRESHSCREENSHOT, 0, 0);
      return plat::S_OK;
    case kSaveScreenShot:
      if (page_) plat::PostMessage(page_, WM_WEB_SAVESCREENSHOT, 0, 0);
      return plat::S_OK;
    case kGetTMSData:
      if (page_) plat::PostMessage(page_, WM_WEB_GETTMSDATA, 0, 0);
      return plat::S_OK;
    default: return ui::DISP_E_UNKNOWNNAME;
  }
}
