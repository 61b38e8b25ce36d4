// The headless backend: windows keep their geometry and nothing is shown. Its web view is a
// stand-in that keeps a navigation history and the scripts it was asked to run.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ui/display/display.h"
#include "ui/web/web_browser.h"

namespace ui {

class HeadlessWebView : public IWebView {
 public:
  explicit HeadlessWebView(CWebBrowserUI* control) : control_(control) {}
  void Navigate(const std::wstring& url) override;
  void GoBack() override;
  void GoForward() override;
  void Reload() override {}
  void RunScript(const std::string& script, std::function<void(bool)> done) override;
  void SetPlace(const RECT&, bool) override {}
  void SetAllowedOrigins(std::vector<std::string>) override {}
  void Focus() override {}

  // A copy of the accepted scripts in call order; those sent before the first Navigate are refused
  // and do not appear.
  std::vector<std::string> Scripts() const;

 private:
  // Locks mutex_ itself, so the caller must have released it, and needs a non-empty history
  // because it reads history_[at_].
  void Report();
  // Not owned; must be valid whenever Report runs.
  CWebBrowserUI* control_;
  // Guards history_, at_ and scripts_; mutable so that the const Scripts() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::wstring> history_;
  // Index of the current page: 0 while the history is empty, otherwise below its size.
  size_t at_ = 0;
  std::vector<std::string> scripts_;
};

class HeadlessDisplay : public IDisplay {
 public:
  bool IsDrawn() const override { return false; }
  void WindowCreated(HWND, HWND, DWORD, DWORD, const RECT&) override {}
  void WindowDestroyed(HWND) override {}
  void AttachManager(HWND, CPaintManagerUI*) override {}
  void DetachManager(HWND, CPaintManagerUI*) override {}
  void WindowPlaced(HWND, const RECT&) override {}
  void WindowShown(HWND, int) override {}
  void SetTitle(HWND, const std::wstring&) override {}
  void SetModal(HWND, bool) override {}
  void EnabledChanged(HWND) override {}
  void Invalidate(HWND) override {}
  void SetRoundCorner(HWND, SIZE) override {}
  void SetSizeLimits(HWND, SIZE, SIZE) override {}
  void SetIcon(HWND, const std::wstring&) override {}
  void SetLayeredImage(HWND, cairo_surface_t*) override {}
  void FocusChanged(HWND, CControlUI*) override {}
  void ShowToolTip(HWND, const std::wstring&) override {}
  void SetCursor(HWND, Cursor) override {}
  // A fixed area with its origin at 0,0, so what is computed from it does not depend on a real
  // screen.
  RECT GetWorkArea() override { return RECT{0, 0, 1920, 1080}; }
  // The window is ignored; each call makes a separate view with its own empty history, owned by
  // the caller.
  std::unique_ptr<IWebView> CreateWebView(HWND, CWebBrowserUI* control) override {
    return std::make_unique<HeadlessWebView>(control);
  }
};

}  // namespace ui
