// The window base: a layer window (plat) whose procedure calls the object's HandleMessage, so
// a derived window can take any message; modal loops that end with Close(code); centring; the
// final message after the window is gone, where a window may delete itself.
#pragma once

#include "ui/base/ui_defs.h"

namespace ui {

class CPaintManagerUI;

constexpr UINT IDOK = 1;
constexpr UINT IDCANCEL = 2;

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return hwnd_; }
  operator HWND() const { return hwnd_; }

  // A popup's parent is its owner; a WS_CHILD window's parent is its parent window.
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style,
              int x = plat::CW_USEDEFAULT, int y = plat::CW_USEDEFAULT,
              int cx = plat::CW_USEDEFAULT, int cy = plat::CW_USEDEFAULT,
              plat::HMENU menu = nullptr);
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style, const RECT& rect,
              plat::HMENU menu = nullptr);
  void ShowWindow(bool show = true, bool take_focus = true);
  // Shows the window and runs a message loop until it is closed; disables the owner meanwhile.
  // Returns the code given to Close.
  UINT ShowModal();
  // Posts WM_CLOSE with the code as wParam.
  void Close(UINT ret = IDOK);
  // Centres on the owner (or the work area when there is none).
  void CenterWindow();
  void SetIcon(UINT resource);
  void ResizeClient(int cx = -1, int cy = -1);
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  LRESULT PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  // The paint manager whose window this is (handed over by windows that draw).
  void SetPaintManager(CPaintManagerUI* manager);
  CPaintManagerUI* GetPaintManager() const { return manager_; }

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual const wchar_t* GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // After WM_NCDESTROY; the handle is dead. Windows that own themselves delete here.
  virtual void OnFinalMessage(HWND hwnd);

  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  CPaintManagerUI* manager_ = nullptr;

 private:
  bool RegisterWindowClass();
  UINT modal_result_ = IDOK;
};

}  // namespace ui
