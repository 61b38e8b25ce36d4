/*
 * Ties a C++ object to a platform window and routes the window's messages to the object's virtual
 * HandleMessage. Create passes the object through CreateWindowEx to WM_NCCREATE, which stores the
 * pointer in the window's user data and makes the display frame; later messages find the object
 * there. WM_NCDESTROY undoes both and ends with OnFinalMessage. ShowModal runs a nested message
 * loop until the window is destroyed and returns the code that Close posted as the wParam of
 * WM_CLOSE.
 */
#include "ui/windows/window_wnd.h"

#include "platform/window/posted_object.h"
#include "ui/base/skin.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"
#include "ui/display/window_across.h"
#include "ui/display/window_frame.h"

namespace ui {
namespace {

// What Create hands to the window procedure's WM_NCCREATE.
struct CreateParams {
  CWindowWnd* self;
  // Null for a WS_CHILD window, whose parent goes to CreateWindowEx instead.
  HWND owner;
  RECT rect;
};

// CW_USEDEFAULT is a marker and not a coordinate, so it must be replaced before Create adds
// position and size.
int Default(int value, int fallback) { return value == plat::CW_USEDEFAULT ? fallback : value; }

}  // namespace

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() = default;

const wchar_t* CWindowWnd::GetSuperClassName() const { return nullptr; }

UINT CWindowWnd::GetClassStyle() const { return 0; }

bool CWindowWnd::RegisterWindowClass() {
  plat::WNDCLASS window_class;
  window_class.style = GetClassStyle();
  window_class.lpfnWndProc = &CWindowWnd::WindowProc;
  window_class.lpszClassName = GetWindowClassName();
  // Each Create registers the class again, so one that already exists counts as success.
  return plat::RegisterClass(&window_class) != 0 ||
         plat::GetLastError() == static_cast<DWORD>(plat::ERROR_CLASS_ALREADY_EXISTS);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style,
                        const RECT& rect, plat::HMENU menu) {
  return Create(parent, name, style, ex_style, rect.left, rect.top, rect.Width(), rect.Height(),
                menu);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD ex_style, int x,
                        int y, int cx, int cy, plat::HMENU menu) {
  if (!RegisterWindowClass()) return nullptr;
  // The rect holds edges, not sizes: x 10 and cx 200 give left 10 and right 210. With everything
  // left at the default it is empty at 0,0.
  CreateParams params{this, (style & plat::WS_CHILD) ? nullptr : parent,
           RECT{Default(x, 0), Default(y, 0), Default(x, 0) + Default(cx, 0),
                Default(y, 0) + Default(cy, 0)}};
  // A popup's owner is not passed as the parent here; it reaches CreateFrame through params. These
  // can live on the stack because WM_NCCREATE is handled before CreateWindowEx returns.
  hwnd_ = plat::CreateWindowEx(ex_style, GetWindowClassName(), name, style, params.rect.left,
                               params.rect.top, params.rect.Width(), params.rect.Height(),
                               (style & plat::WS_CHILD) ? parent : nullptr, menu, nullptr, &params);
  return hwnd_;
}

LRESULT CWindowWnd::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CWindowWnd* self = nullptr;
  if (message == plat::WM_NCCREATE) {
    const auto* create = reinterpret_cast<const plat::CREATESTRUCT*>(lparam);
    const auto* params = static_cast<const CreateParams*>(create->lpCreateParams);
    self = params->self;
    // Set here already, so that handlers of the creation messages can use hwnd_ before Create has
    // assigned it.
    self->hwnd_ = hwnd;
    plat::SetWindowLongPtr(hwnd, plat::GWLP_USERDATA, reinterpret_cast<plat::LONG_PTR>(self));
    CreateFrame(hwnd, params->owner, static_cast<DWORD>(create->style), create->dwExStyle,
                params->rect);
    AcceptAcrossMessages(hwnd);
  } else {
    self = reinterpret_cast<CWindowWnd*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
  }
  // No object is attached before WM_NCCREATE or after WM_NCDESTROY.
  if (!self) return plat::DefWindowProc(hwnd, message, wparam, lparam);
  if (message == plat::WM_NCDESTROY) {
    // The object handles the message while its handle and frame still exist. OnFinalMessage comes
    // last because it may delete the object; after it only the local result may be used.
    const LRESULT result = self->HandleMessage(message, wparam, lparam);
    plat::SetWindowLongPtr(hwnd, plat::GWLP_USERDATA, 0);
    DestroyFrame(hwnd);
    self->hwnd_ = nullptr;
    self->OnFinalMessage(hwnd);
    return result;
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT CWindowWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (HandleAcrossMessage(hwnd_, message, wparam)) return 0;
  switch (message) {
    case kMsgDisplayEvent:
      // The event travels as a pointer in lparam; taking it gives this call ownership, which
      // passes on to HandleDisplayEvent.
      HandleDisplayEvent(hwnd_, manager_, plat::TakePostedObject<DisplayEvent>(lparam));
      return 0;
    // The system uses the low four bits of wParam itself, so they are masked off: 0xF023 still
    // counts as SC_MINIMIZE, 0xF020. Commands not listed are swallowed and do not reach
    // DefWindowProc.
    case plat::WM_SYSCOMMAND:
      // What the desktop's window menu would do.
      switch (wparam & 0xFFF0) {
        case plat::SC_MINIMIZE:
          ui::ShowWindow(hwnd_, plat::SW_MINIMIZE);
          return 0;
        case plat::SC_MAXIMIZE:
          ui::ShowWindow(hwnd_, plat::SW_MAXIMIZE);
          return 0;
        case plat::SC_RESTORE:
          ui::ShowWindow(hwnd_, plat::SW_RESTORE);
          return 0;
        case plat::SC_CLOSE:
          // The wParam is 0, so a modal dialog closed this way returns 0, which is neither IDOK
          // nor IDCANCEL.
          plat::PostMessage(hwnd_, plat::WM_CLOSE, 0, 0);
          return 0;
        default:
          return 0;
      }
    default:
      return plat::DefWindowProc(hwnd_, message, wparam, lparam);
  }
}

void CWindowWnd::OnFinalMessage(HWND) {}

void CWindowWnd::ShowWindow(bool show, bool) {
  if (!hwnd_) return;
  ui::ShowWindow(hwnd_, show ? plat::SW_SHOWNORMAL : plat::SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  if (!hwnd_) return IDCANCEL;
  // A copy, because hwnd_ is cleared when the window is destroyed and OnFinalMessage may delete
  // the object. For the same reason no member is touched once the loop has run.
  const HWND hwnd = hwnd_;
  const HWND owner = GetWindowOwner(hwnd);
  modal_result_ = IDOK;
  // The owner is disabled before the dialog shows, so nothing reaches it once it is up; the
  // desktop keeps the dialog above it and gives it the keyboard when the owner is clicked.
  if (owner) {
    EnableWindow(owner, FALSE);
    Display().SetModal(hwnd, true);
  }
  ShowWindow(true, true);
  UINT result = IDOK;
  plat::MSG msg;
  bool quit = false;
  while (plat::IsWindow(hwnd)) {
    const BOOL got = plat::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got < 0) break;
    // The code is read as the message leaves the queue, so a WM_CLOSE that is sent directly does
    // not change the result. If the dialog refuses a close, the next posted one overwrites the
    // code.
    if (msg.message == plat::WM_CLOSE && msg.hwnd == hwnd) result = static_cast<UINT>(msg.wParam);
    plat::DispatchMessage(&msg);
  }
  // Only now: a dialog may refuse a close and stay up, its owner still out of reach.
  if (owner) {
    EnableWindow(owner, TRUE);
    if (plat::IsWindow(hwnd)) Display().SetModal(hwnd, false);
  }
  // This loop consumed the WM_QUIT, so it is posted again to end the outer loop as well.
  if (quit) plat::PostQuitMessage(static_cast<int>(msg.wParam));
  return result;
}

void CWindowWnd::Close(UINT ret) {
  if (hwnd_) plat::PostMessage(hwnd_, plat::WM_CLOSE, ret, 0);
}

void CWindowWnd::CenterWindow() {
  RECT window;
  if (!GetWindowRect(hwnd_, &window)) return;
  RECT around = GetWorkArea();
  const HWND owner = GetWindowOwner(hwnd_);
  RECT owner_rect;
  // An owner that is a page of a frame is where the frame shows it, unless the frame is
  // minimised.
  HWND top = owner;
  while (top && (GetWindowStyle(top) & plat::WS_CHILD) && plat::GetParent(top)) top = plat::GetParent(top);
  if (owner && GetWindowScreenRect(owner, &owner_rect) && !IsIconic(top)) around = owner_rect;
  // An owner from 100 to 900 and a window 300 wide give 100 + (800 - 300) / 2 = 350.
  int x = around.left + (around.Width() - window.Width()) / 2;
  int y = around.top + (around.Height() - window.Height()) / 2;
  const RECT work = GetWorkArea();
  // The lower bound is applied last, so a window larger than the work area keeps its left and top
  // edges visible: with a work area of 0 to 1000 and a width of 1200, min gives at most -200 and
  // max brings it back to 0.
  x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right - window.Width())));
  y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom - window.Height())));
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
}

// The icon resource is a picture of the skin ([ICON] in its map).
void CWindowWnd::SetIcon(UINT id) {
  const std::wstring path = ResolveSkinResource(static_cast<int>(id), L"ICON");
  if (hwnd_ && !path.empty()) Display().SetIcon(hwnd_, path);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rect;
  if (!GetClientRect(hwnd_, &rect)) return;
  // A negative size, the default, keeps the current client size in that direction.
  if (cx >= 0) rect.right = cx;
  if (cy >= 0) rect.bottom = cy;
  SetWindowPos(hwnd_, nullptr, 0, 0, rect.Width(), rect.Height(),
               plat::SWP_NOZORDER | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return plat::SendMessage(hwnd_, message, wparam, lparam);
}

LRESULT CWindowWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return plat::PostMessage(hwnd_, message, wparam, lparam);
}

// Display events look up their controls in this manager; while it is null they find none.
void CWindowWnd::SetPaintManager(CPaintManagerUI* manager) { manager_ = manager; }

}  // namespace ui
