// One paint manager per window: the control tree, its notifiers and message filters, the
// mouse and keyboard turned into control events, control timers, focus, option groups, fonts,
// the window's round corners and caption band. The tree is guarded by the manager's own
// (recursive) lock; notifications are delivered without it.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "ui/core/control.h"
#include "ui/render/window_fonts.h"

namespace ui {


// Window messages private to the layer (above the range the programs use).
constexpr UINT kMsgAsyncNotify = 0xC001;
constexpr UINT kMsgDisplayEvent = 0xC002;  // lParam: a heap DisplayEvent (display backend)

class CPaintManagerUI : public IWindowFonts {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide settings. The resource path is the skin folder.
  static void SetInstance(plat::HINSTANCE instance);
  static plat::HINSTANCE GetInstance();
  static void SetResourcePath(const std::wstring& path);
  static std::wstring GetResourcePath();
  static void SetResourceDll(plat::HINSTANCE instance);
  // GetMessage and DispatchMessage until WM_QUIT.
  static void MessageLoop();

  void Init(HWND hwnd);
  HWND GetPaintWindow() const;

  // Handles the window messages the tree needs; true when the message was handled here.
  bool MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const;
  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  bool AddMessageFilter(IMessageFilterUI* filter);
  bool RemoveMessageFilter(IMessageFilterUI* filter);

  // Delivers a notification to every notifier now (async: from the window's queue later).
  void SendNotify(TNotifyUI& msg, bool async = false);
  void SendNotify(CControlUI* control, const std::wstring& type, WPARAM wparam = 0,
                  LPARAM lparam = 0, bool async = false);

  CControlUI* FindControl(const std::wstring& name) const;
  // The top control under a point of the client area that takes the mouse.
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;
  CControlUI* FindSubControlByPoint(CControlUI* parent, POINT pt) const;

  SIZE GetInitSize() const;
  void SetInitSize(int cx, int cy);
  SIZE GetRoundCorner() const;
  void SetRoundCorner(int cx, int cy);
  RECT GetCaptionRect() const;
  void SetCaptionRect(RECT rect);
  RECT GetSizeBox() const;
  void SetSizeBox(RECT rect);
  SIZE GetMinInfo() const;
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const;
  void SetMaxInfo(int cx, int cy);

  // Fonts of the window ("Font" elements of a layout); id -1 is the default font.
  void AddFont(int id, const TFontInfo& font);
  TFontInfo GetFontInfo(int id) const override;
  Colour GetDefaultFontColor() const;
  void SetDefaultFontColor(Colour colour);
  // Attributes every control of a class gets from the layout ("Default" elements).
  void AddDefaultAttributeList(const std::wstring& control_class, const std::wstring& list);
  std::wstring GetDefaultAttributeList(const std::wstring& control_class) const;

  // Control timers: UIEVENT_TIMER (and a "timer" notification) to the control every elapse ms.
  bool SetTimer(CControlUI* control, UINT id, UINT elapse);
  bool KillTimer(CControlUI* control, UINT id);
  void KillTimer(CControlUI* control);
  void RemoveAllTimers();
  // The window timer id behind a control timer (0 when there is none).
  UINT_PTR FindTimer(CControlUI* control, UINT id) const;

  CControlUI* GetFocus() const;
  void SetFocus(CControlUI* control);
  // Tab and Shift+Tab: focus to the next (previous) visible, enabled button, option or edit,
  // round the window; the focused control then shows a focus ring until the mouse focuses.
  bool MoveFocus(bool forward);
  bool IsFocusRingShown() const;
  CControlUI* GetHover() const;
  // The mouse pointer's look over the window, until set again.
  Cursor GetCursor() const;
  void SetCursor(Cursor cursor);

  // The options of a group (COptionUI), known to the manager as controls of its tree.
  void AddOptionGroup(const std::wstring& group, CControlUI* option);
  void RemoveOptionGroup(const std::wstring& group, CControlUI* option);
  std::vector<CControlUI*> GetOptionGroup(const std::wstring& group) const;

  // Forgets a control leaving the tree (hover, focus, timers, option groups).
  void ReapObjects(CControlUI* control);

  void Invalidate();
  void NeedUpdate();
  // Lays the tree out for the window's client size when something changed.
  void UpdateLayout();
  // Lays out and draws the tree into cr, clipped to paint (client coordinates).
  void Paint(cairo_t* cr, const RECT& paint);

  // The controls a native widget of the display stands in for, in tree order.
  std::vector<CControlUI*> NativeControls() const;

  std::recursive_mutex& TreeMutex() const { return mutex_; }

 private:
  struct TimerInfo {
    CControlUI* control = nullptr;
    UINT local_id = 0;
    UINT_PTR window_id = 0;
  };

  void Deliver(TNotifyUI& msg);
  // Runs input handling with the tree locked, so the controls it found stay alive; the
  // notifications it raises are delivered after the lock is released.
  template <typename Handle>
  void InEvent(Handle handle);
  void DispatchMouse(UINT message, WPARAM wparam, LPARAM lparam);
  void SetHover(CControlUI* control, POINT pt);
  void SendEvent(CControlUI* control, int type, POINT pt, WPARAM wparam = 0, wchar_t key = 0);

  mutable std::recursive_mutex mutex_;
  HWND hwnd_ = nullptr;
  CControlUI* root_ = nullptr;
  std::vector<INotifyUI*> notifiers_;
  std::vector<IMessageFilterUI*> filters_;
  std::deque<TNotifyUI> async_notify_;
  std::atomic<DWORD> event_thread_{0};
  int event_depth_ = 0;
  std::vector<TNotifyUI> deferred_;
  CControlUI* focus_ = nullptr;
  CControlUI* hover_ = nullptr;
  Cursor cursor_ = Cursor::kArrow;
  CControlUI* captured_ = nullptr;
  std::vector<TimerInfo> timers_;
  UINT_PTR next_timer_id_ = 0x2000;
  std::map<std::wstring, std::vector<CControlUI*>> option_groups_;
  std::map<int, TFontInfo> fonts_;
  std::map<std::wstring, std::wstring> default_attributes_;
  Colour default_font_colour_ = 0xFF000000;
  SIZE init_size_;
  SIZE round_corner_;
  RECT caption_;
  RECT size_box_;
  SIZE min_info_;
  SIZE max_info_;
  bool need_update_ = true;
  bool focus_ring_ = false;  // the focus came from the keyboard
  SIZE laid_out_for_;
};

}  // namespace ui
