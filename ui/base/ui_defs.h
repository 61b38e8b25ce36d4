// Types shared by every part of the ui layer: geometry, colours, events and notifications.
#pragma once

#include <string>

#include "platform/base/gui_types.h"
#include "platform/window/window.h"

namespace ui {

using plat::BOOL;
using plat::FALSE;
using plat::TRUE;
using plat::DWORD;
using plat::HWND;
using plat::LPARAM;
using plat::LRESULT;
using plat::POINT;
using plat::RECT;
using plat::SIZE;
using plat::UINT;
using plat::UINT_PTR;
using plat::WPARAM;

// Colours are 0xAARRGGBB.
using Colour = DWORD;

// The mouse pointer's look over a window.
enum class Cursor { kArrow, kHand };

// Events a control receives from its paint manager.
enum EventType {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_DBLCLICK,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_TIMER,
  UIEVENT_CONTEXTMENU,
};

class CControlUI;

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  wchar_t chKey = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// wParam of UIEVENT_SCROLLWHEEL.
constexpr WPARAM kScrollLineUp = 0;
constexpr WPARAM kScrollLineDown = 1;

struct TNotifyUI {
  std::wstring sType;
  std::wstring sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

// Sees every window message before the paint manager handles it.
class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

// Notification types.
inline constexpr wchar_t kNotifyWindowInit[] = L"windowinit";
inline constexpr wchar_t kNotifyClick[] = L"click";
inline constexpr wchar_t kNotifySelectChanged[] = L"selectchanged";
inline constexpr wchar_t kNotifyMouseEnter[] = L"mouseenter";
inline constexpr wchar_t kNotifyMouseLeave[] = L"mouseleave";
inline constexpr wchar_t kNotifyButtonDown[] = L"buttondown";
inline constexpr wchar_t kNotifyReturn[] = L"return";
inline constexpr wchar_t kNotifyTextChanged[] = L"textchanged";
inline constexpr wchar_t kNotifySetFocus[] = L"setfocus";
inline constexpr wchar_t kNotifyKillFocus[] = L"killfocus";
inline constexpr wchar_t kNotifyTimer[] = L"timer";
inline constexpr wchar_t kNotifyMenuClicked[] = L"menu_clicked";
inline constexpr wchar_t kNotifyItemSelect[] = L"itemselect";
inline constexpr wchar_t kNotifyItemClick[] = L"itemclick";
inline constexpr wchar_t kNotifyItemActivate[] = L"itemactivate";
inline constexpr wchar_t kNotifyHeaderClick[] = L"headerclick";
inline constexpr wchar_t kNotifyScroll[] = L"scroll";
inline constexpr wchar_t kNotifyLink[] = L"link";
inline constexpr wchar_t kNotifyTabSelect[] = L"tabselect";

// Text alignment flags ("align" attribute).
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_WORDBREAK = 0x10;

// Flags of CControlUI::FindControl.
// WM_KEYDOWN's lParam bit for a key pressed with Shift (Shift+Tab).
constexpr LPARAM kKeyShift = 0x1;

constexpr UINT UIFIND_ALL = 0x0;
constexpr UINT UIFIND_VISIBLE = 0x1;
constexpr UINT UIFIND_ENABLED = 0x2;
constexpr UINT UIFIND_HITTEST = 0x4;
constexpr UINT UIFIND_TOP_FIRST = 0x8;
constexpr UINT UIFIND_ME_FIRST = 0x8000;

// Parsing of attribute values: "l,t,r,b", "cx,cy", "#AARRGGBB" (or "#RRGGBB"), "true".
RECT ParseRect(const std::wstring& value);
SIZE ParseSize(const std::wstring& value);
Colour ParseColour(const std::wstring& value);
bool ParseBool(const std::wstring& value);
int ParseInt(const std::wstring& value);

// Case-insensitive comparison of ASCII names (attribute and element names).
bool NameEquals(const std::wstring& a, const wchar_t* b);

}  // namespace ui
