// The base of the program's dialogs: a caption-less popup built from a skin layout, dragged
// by its caption band, with "btn_min" and "btn_close"; and the drop shadow that follows its
// owner window.
#pragma once

#include <string>

#include "ui/core/paint_manager.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/windows/window_wnd.h"

// Window properties of a shadowed owner and of its shadow.
inline constexpr wchar_t kShadowPropOldProc[] = L"{75E5641B-97D0-47FE-A339-06F1991F74F2}";
inline constexpr wchar_t kShadowPropShadow[] = L"{0BA57A40-04A3-42AE-8FEE-9961A1E7A2F3}";
inline constexpr wchar_t kShadowPropMargins[] = L"{786474C1-5EDC-4A4B-B21F-49436513153B}";
inline constexpr wchar_t kShadowPropImage[] = L"{FAEFFC27-DF43-4A8A-8B6F-942793B4BEB9}";
inline constexpr wchar_t kShadowPropSelf[] = L"{3ADC5FD1-23CA-44A2-9840-DCB62E6899B4}";
inline constexpr wchar_t kShadowImage[] = L"res='326' restype='PNG' corner='30,20,30,40' ";
inline constexpr wchar_t kShadowImageTwoBlanks[] = L"res='326' restype='PNG'  corner='30,20,30,40' ";
constexpr plat::DWORD kDialogStyle = 0x86000000;
constexpr plat::DWORD kShadowStyle = 0x84000000;
constexpr plat::DWORD kShadowExStyle = 0x08080080;
constexpr ui::UINT kDialogIcon = 107;
// The shadow image's margins around a dialog (left, top, right, bottom).
inline constexpr ui::RECT kDialogShadowMargins{30, 20, 30, 40};

class CShadowWindow;

class CUIDialogBase : public ui::CWindowWnd, public ui::INotifyUI {
 public:
  CUIDialogBase();
  ~CUIDialogBase() override;

  virtual ui::HWND CreateDialogWnd(ui::HWND owner, const wchar_t* title, int x, int y, int cx, int cy,
                               bool show);
  virtual void ShowDialog(bool show);
  virtual void CloseDialog();
  void Notify(ui::TNotifyUI& msg) override;

  ui::CPaintManagerUI& PaintManager() { return paint_manager_; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"BasicDialog"; }
  ui::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;

  // The layout: a resource number of the skin map, or a file name.
  virtual int GetSkinResource() const { return 0; }
  virtual std::wstring GetSkinFile() const { return {}; }
  virtual ui::IDialogBuilderCallback* GetBuilderCallback() { return nullptr; }

  virtual ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
  // Makes the dialog's drop shadow (from OnCreate), the content no smaller than min_cx x min_cy,
  // its corners those of the layout or square. Null when it could not be made; the shadow
  // deletes itself with its window.
  CShadowWindow* AddShadow(const wchar_t* image, int min_cx = 0, int min_cy = 0, bool layout_corners = true);
  virtual ui::LRESULT OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
  virtual ui::LRESULT OnDestroy(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
  ui::LRESULT OnNcActivate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
  ui::LRESULT OnNcHitTest(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
  ui::LRESULT OnSize(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);

  ui::HWND owner_ = nullptr;  // re-enabled on close
  ui::CControlUI* btn_close_ = nullptr;
  ui::CControlUI* btn_min_ = nullptr;
  // The caption band's title ("title"): what the desktop names the dialog when it shows.
  ui::CControlUI* caption_ = nullptr;
  ui::CPaintManagerUI paint_manager_;
};

class CShadowWindow : public ui::CWindowWnd {
 public:
  CShadowWindow();
  ~CShadowWindow() override;

  // 1 when the shadow was made; 0 when the owner is no window or the image is empty.
  int Create(const std::wstring& image, ui::HWND owner, CShadowWindow* shadow, ui::HWND parent,
             ui::RECT margins, int corner_cx, int corner_cy);

  bool resizing = false;
  int content_min_cx = 0;
  int content_min_cy = 0;
  int content_max_cx = 0;
  int content_max_cy = 0;

  // The four margins packed into one value, one byte each (left highest).
  static ui::DWORD PackMargins(const ui::RECT& margins);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"QUIL_SHADOW_WND"; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  static ui::LRESULT OnOwnerMessage(ui::HWND hwnd, ui::UINT message, ui::WPARAM wparam,
                                    ui::LPARAM lparam);
  void OnSizeShadow();
  void RepaintShadow();

  ui::HWND owner_ = nullptr;
  std::wstring image_;
  ui::RECT margins_;
  ui::SIZE corner_;
  ui::CPaintManagerUI paint_manager_;
};
