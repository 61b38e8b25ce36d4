// The browser control's view on a display: a WebKit view over the control's place. Pages
// get window.external at document start in every frame; its calls are synchronous requests
// of the page to the bridge scheme, answered from the window's thread.
#pragma once

#include <memory>

#include "ui/web/web_browser.h"

namespace ui {

// Scheme of the bridge's calls.
inline constexpr char kBridgeScheme[] = "quil-bridge";

std::unique_ptr<IWebView> CreateWebKitView(HWND hwnd, CWebBrowserUI* control);

}  // namespace ui
