/*
 * Runs skinned dialogs that draw their own frame, and the separate shadow windows laid around
 * them. A dialog's messages go to its own handlers first, then to the paint manager, then to the
 * base window; WM_CREATE builds the layout whose buttons Notify later matches. A shadow replaces
 * its owner's window procedure and keeps what that procedure needs in window properties on the
 * owner. Moves, sizes and visibility flow from owner to shadow, a size change of the shadow flows
 * back, and a size comparison stops the echo. The owner's destruction undoes the hook and closes
 * the shadow.
 */
#include "ui/windows/dialog_base.h"

#include "ui/display/window_frame.h"
#include "ui/render/render_engine.h"
#include "ui/windows/caption_hit_test.h"

namespace {

// Clears 0x00C00000, the two WS_CAPTION bits, and keeps the other style bits.
constexpr plat::DWORD kNoCaption = 0xFF3FFFFF;

}  // namespace

CUIDialogBase::CUIDialogBase() { SetPaintManager(&paint_manager_); }

CUIDialogBase::~CUIDialogBase() = default;

ui::HWND CUIDialogBase::CreateDialogWnd(ui::HWND owner, const wchar_t* title, int x, int y, int cx,
                                    int cy, bool show) {
  owner_ = owner;
  const ui::HWND hwnd = Create(owner, title, kDialogStyle, 0, x, y, cx, cy);
  if (show && hwnd) ShowWindow(true, true);
  return hwnd;
}

void CUIDialogBase::ShowDialog(bool show) { ShowWindow(show, true); }

void CUIDialogBase::CloseDialog() { Close(1); }

ui::LRESULT CUIDialogBase::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  // Handlers take this by reference; one that clears it has its result dropped, and the message
  // goes on to the paint manager and the base.
  bool handled = true;
  ui::LRESULT result = 0;
  switch (message) {
    case plat::WM_CREATE: result = OnCreate(wparam, lparam, handled); break;
    case plat::WM_DESTROY: result = OnDestroy(wparam, lparam, handled); break;
    case plat::WM_SIZE: result = OnSize(wparam, lparam, handled); break;
    case plat::WM_CLOSE: result = OnClose(wparam, lparam, handled); break;
    case plat::WM_KEYDOWN:
      // Escape closes a dialog as its close button does.
      if (wparam == plat::VK_ESCAPE) {
        Close(ui::IDCANCEL);
      } else {
        handled = false;
      }
      break;
    // Zero leaves the whole window as client area, so the layout draws the frame too; WM_NCPAINT
    // below is swallowed for the same reason.
    case plat::WM_NCCALCSIZE: result = 0; break;
    case plat::WM_NCHITTEST: result = OnNcHitTest(wparam, lparam, handled); break;
    case plat::WM_NCPAINT: result = 0; break;
    case plat::WM_NCACTIVATE: result = OnNcActivate(wparam, lparam, handled); break;
    case plat::WM_NCLBUTTONDBLCLK: result = 0; break;
    case plat::WM_SHOWWINDOW:
      // The desktop names the dialog as its caption does; the window text stays what
      // FindWindow looks for.
      if (wparam && caption_ && !caption_->GetText().empty()) ui::SetDesktopTitle(hwnd_, caption_->GetText());
      handled = false;
      break;
    default: handled = false; break;
  }
  if (handled) return result;
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

ui::LRESULT CUIDialogBase::OnCreate(ui::WPARAM, ui::LPARAM, bool&) {
  ui::SetWindowStyle(hwnd_, ui::GetWindowStyle(hwnd_) & kNoCaption);
  paint_manager_.Init(hwnd_);
  ui::CDialogBuilder builder;
  ui::CControlUI* root =
      GetSkinResource() ? builder.Create(GetSkinResource(), L"XML", GetBuilderCallback(), &paint_manager_)
                        : builder.Create(GetSkinFile(), L"XML", GetBuilderCallback(), &paint_manager_);
  // Without a root nothing is attached or looked up, yet the 0 returned still lets the window be
  // created.
  if (root) {
    paint_manager_.AttachDialog(root);
    paint_manager_.AddNotifier(this);
    btn_min_ = paint_manager_.FindControl(L"btn_min");
    btn_close_ = paint_manager_.FindControl(L"btn_close");
    caption_ = paint_manager_.FindControl(L"title");
    SetIcon(kDialogIcon);
  }
  return 0;
}

// On success the shadow owns itself: OnFinalMessage deletes it, so the caller must not, and the
// pointer is dead once the shadow's window is gone. Null means it could not be made.
CShadowWindow* CUIDialogBase::AddShadow(const wchar_t* image, int min_cx, int min_cy, bool layout_corners) {
  auto* shadow = new CShadowWindow;
  shadow->content_min_cx = min_cx;
  shadow->content_min_cy = min_cy;
  const ui::SIZE corner = layout_corners ? paint_manager_.GetRoundCorner() : ui::SIZE{0, 0};
  if (!shadow->Create(image, hwnd_, shadow, hwnd_, kDialogShadowMargins, corner.cx, corner.cy)) {
    delete shadow;
    return nullptr;
  }
  return shadow;
}

ui::LRESULT CUIDialogBase::OnClose(ui::WPARAM, ui::LPARAM, bool& handled) {
  // The owner is enabled before this dialog goes away, so that it can take the activation back;
  // clearing handled then lets the closing proceed.
  if (owner_ && plat::IsWindow(owner_)) ui::EnableWindow(owner_, plat::TRUE);
  handled = false;
  return 0;
}

ui::LRESULT CUIDialogBase::OnDestroy(ui::WPARAM, ui::LPARAM, bool& handled) {
  handled = false;
  return 0;
}

ui::LRESULT CUIDialogBase::OnNcActivate(ui::WPARAM wparam, ui::LPARAM, bool& handled) {
  // A minimized dialog passes the message on. Otherwise it stops here, so the default procedure
  // draws no title bar, and 1 lets a deactivation go ahead.
  if (ui::IsIconic(hwnd_)) handled = false;
  return wparam == 0 ? 1 : 0;
}

ui::LRESULT CUIDialogBase::OnNcHitTest(ui::WPARAM, ui::LPARAM lparam, bool&) {
  return CaptionHitTest(hwnd_, paint_manager_, lparam, {L"ButtonUI"});
}

ui::LRESULT CUIDialogBase::OnSize(ui::WPARAM, ui::LPARAM, bool& handled) {
  const ui::SIZE round = paint_manager_.GetRoundCorner();
  // A window region does not follow its window's size, so it is set anew on WM_SIZE; one nonzero
  // radius is enough.
  if (!ui::IsIconic(hwnd_) && (round.cx != 0 || round.cy != 0)) {
    ui::SetWindowRoundRegion(hwnd_, round);
  }
  handled = false;
  return 0;
}

void CUIDialogBase::Notify(ui::TNotifyUI& msg) {
  if (msg.sType != ui::kNotifyClick) return;
  // The null test matters: a button the layout lacks is null too, and a click without a sender
  // would match it.
  if (msg.pSender && msg.pSender == btn_min_) {
    plat::SendMessage(hwnd_, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0);
  } else if (msg.pSender && msg.pSender == btn_close_) {
    CloseDialog();
  }
}

// The shadow.
CShadowWindow::CShadowWindow() { SetPaintManager(&paint_manager_); }

CShadowWindow::~CShadowWindow() = default;

// One byte per margin, left highest: {5, 6, 7, 8} becomes 0x05060708. A margin must lie within 0
// to 255, as 256 would come back as 0. OnOwnerMessage unpacks in the same order.
ui::DWORD CShadowWindow::PackMargins(const ui::RECT& margins) {
  return (static_cast<ui::DWORD>(margins.left & 0xFF) << 24) |
         (static_cast<ui::DWORD>(margins.top & 0xFF) << 16) |
         (static_cast<ui::DWORD>(margins.right & 0xFF) << 8) |
         static_cast<ui::DWORD>(margins.bottom & 0xFF);
}

int CShadowWindow::Create(const std::wstring& image, ui::HWND owner, CShadowWindow*, ui::HWND parent,
                          ui::RECT margins, int corner_cx, int corner_cy) {
  if (!plat::IsWindow(owner) || image.empty()) return 0;
  // Set before the window exists, because a WM_SIZE during its creation already reaches
  // OnSizeShadow, which reads these members.
  corner_ = ui::SIZE{corner_cx, corner_cy};
  owner_ = owner;
  image_ = image;
  margins_ = margins;
  ui::RECT rect;
  ui::GetWindowRect(owner, &rect);
  rect.left -= margins.left;
  rect.top -= margins.top;
  rect.right += margins.right;
  rect.bottom += margins.bottom;
  if (!CWindowWnd::Create(parent, L"ShadowWindow", kShadowStyle, kShadowExStyle, rect)) return 0;
  CenterWindow();
  // From here the owner's messages reach OnOwnerMessage first. It has no object to work on, only
  // the window handle, hence the properties that follow.
  const auto old_proc = plat::SetWindowLongPtr(
      owner, plat::GWLP_WNDPROC, reinterpret_cast<plat::LONG_PTR>(&CShadowWindow::OnOwnerMessage));
  plat::SetProp(owner, kShadowPropOldProc, reinterpret_cast<plat::HANDLE>(old_proc));
  plat::SetProp(owner, kShadowPropShadow, reinterpret_cast<plat::HANDLE>(hwnd_));
  plat::SetProp(owner, kShadowPropMargins,
                reinterpret_cast<plat::HANDLE>(static_cast<std::uintptr_t>(PackMargins(margins))));
  // A heap copy held by the property; the owner's WM_DESTROY removes and deletes it.
  plat::SetProp(owner, kShadowPropImage, reinterpret_cast<plat::HANDLE>(new std::wstring(image)));
  plat::SetProp(hwnd_, kShadowPropSelf, reinterpret_cast<plat::HANDLE>(&paint_manager_));
  // Follow the owner's place now (it may have moved while the shadow was made).
  ui::GetWindowRect(owner, &rect);
  ui::SetWindowPos(hwnd_, owner, rect.left - margins.left, rect.top - margins.top,
                   rect.Width() + margins.left + margins.right,
                   rect.Height() + margins.top + margins.bottom, plat::SWP_NOACTIVATE);
  RepaintShadow();
  if (plat::IsWindowVisible(owner)) ui::ShowWindow(hwnd_, plat::SW_SHOWNOACTIVATE);
  return 1;
}

ui::LRESULT CShadowWindow::OnOwnerMessage(ui::HWND hwnd, ui::UINT message, ui::WPARAM wparam,
                                          ui::LPARAM lparam) {
  const auto old_proc = reinterpret_cast<plat::WNDPROC>(plat::GetProp(hwnd, kShadowPropOldProc));
  const auto pass = [&] {
    return old_proc ? plat::CallWindowProc(old_proc, hwnd, message, wparam, lparam)
                    : plat::DefWindowProc(hwnd, message, wparam, lparam);
  };
  const ui::HWND shadow = reinterpret_cast<ui::HWND>(plat::GetProp(hwnd, kShadowPropShadow));
  if (message == plat::WM_DESTROY) {
    if (old_proc) plat::SetWindowLongPtr(hwnd, plat::GWLP_WNDPROC, reinterpret_cast<plat::LONG_PTR>(old_proc));
    plat::RemoveProp(hwnd, kShadowPropOldProc);
    plat::RemoveProp(hwnd, kShadowPropShadow);
    plat::RemoveProp(hwnd, kShadowPropMargins);
    delete reinterpret_cast<std::wstring*>(plat::RemoveProp(hwnd, kShadowPropImage));
    // The handle was read before the properties were removed. The close is posted, not sent, so
    // the shadow is not torn down inside the owner's own WM_DESTROY.
    if (plat::IsWindow(shadow)) {
      ui::ShowWindow(shadow, plat::SW_HIDE);
      plat::PostMessage(shadow, plat::WM_CLOSE, 0, 0);
    }
    return pass();
  }
  const ui::LRESULT result = pass();
  if (!plat::IsWindow(shadow)) return result;
  const auto packed = static_cast<ui::DWORD>(
      reinterpret_cast<std::uintptr_t>(plat::GetProp(hwnd, kShadowPropMargins)));
  const ui::RECT margins{static_cast<plat::LONG>(packed >> 24), static_cast<plat::LONG>((packed >> 16) & 0xFF),
                         static_cast<plat::LONG>((packed >> 8) & 0xFF), static_cast<plat::LONG>(packed & 0xFF)};
  switch (message) {
    case plat::WM_MOVE:
    case plat::WM_SIZE: {
      // The image property goes when the owner is destroyed and the self property when the shadow
      // is, so a missing one means there is nothing left to align.
      if (!plat::GetProp(shadow, kShadowPropSelf) || !plat::GetProp(hwnd, kShadowPropImage)) break;
      ui::RECT rect;
      ui::GetWindowRect(hwnd, &rect);
      // With margins of 10, an owner at (100, 50) sized 300x200 gives a shadow at (90, 40) sized
      // 320x220. WM_MOVE applies just the position and WM_SIZE just the size. Passing the owner as
      // the insert-after window keeps the shadow right beneath it.
      ui::SetWindowPos(shadow, hwnd, rect.left - margins.left, rect.top - margins.top,
                       rect.Width() + margins.left + margins.right,
                       rect.Height() + margins.top + margins.bottom,
                       plat::SWP_NOACTIVATE |
                           (message == plat::WM_SIZE ? plat::SWP_NOMOVE : plat::SWP_NOSIZE));
      break;
    }
    case plat::WM_SHOWWINDOW:
      ui::ShowWindow(shadow, wparam ? plat::SW_SHOWNOACTIVATE : plat::SW_HIDE);
      break;
    default:
      break;
  }
  return result;
}

ui::LRESULT CShadowWindow::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  switch (message) {
    case plat::WM_SIZE:
      OnSizeShadow();
      return 0;
    case plat::WM_MOUSEACTIVATE:
      // A click on the shadow brings the owner forward; the shadow itself is not activated and the
      // click is discarded.
      plat::SetForegroundWindow(owner_);
      return plat::MA_NOACTIVATEANDEAT;
    case plat::WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<plat::MINMAXINFO*>(lparam);
      // Limits are given for the content, so the margins are added: 300 with margins of 10 gives
      // 320. Zero or less leaves that limit untouched.
      if (content_min_cx > 0) info->ptMinTrackSize.x = margins_.left + margins_.right + content_min_cx;
      if (content_min_cy > 0) info->ptMinTrackSize.y = margins_.top + margins_.bottom + content_min_cy;
      if (content_max_cx > 0) info->ptMaxTrackSize.x = margins_.left + margins_.right + content_max_cx;
      if (content_max_cy > 0) info->ptMaxTrackSize.y = margins_.top + margins_.bottom + content_max_cy;
      break;
    }
    case plat::WM_NCHITTEST: {
      if (!resizing || ui::IsZoomed(hwnd_)) return plat::HTCLIENT;
      ui::POINT pt{plat::GET_X_LPARAM(lparam), plat::GET_Y_LPARAM(lparam)};
      ui::ScreenToClient(hwnd_, &pt);
      ui::RECT client;
      ui::GetClientRect(hwnd_, &client);
      const bool left = pt.x < margins_.left;
      const bool right = pt.x >= client.right - margins_.right;
      const bool top = pt.y < margins_.top;
      const bool bottom = pt.y >= client.bottom - margins_.bottom;
      // The margins act as resize borders, with corners found before plain sides. In a 320x220
      // client with margins of 10, (5, 5) is HTTOPLEFT and (315, 100) is HTRIGHT.
      if (top) return left ? plat::HTTOPLEFT : right ? plat::HTTOPRIGHT : plat::HTTOP;
      if (bottom) return left ? plat::HTBOTTOMLEFT : right ? plat::HTBOTTOMRIGHT : plat::HTBOTTOM;
      if (left) return plat::HTLEFT;
      if (right) return plat::HTRIGHT;
      return plat::HTCLIENT;
    }
    default:
      break;
  }
  ui::LRESULT result = 0;
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

void CShadowWindow::OnSizeShadow() {
  ui::RECT rect;
  if (!ui::GetWindowRect(hwnd_, &rect)) return;
  const int cx = rect.Width() - margins_.left - margins_.right;
  const int cy = rect.Height() - margins_.top - margins_.bottom;
  ui::RECT owner_rect;
  // This comparison ends the loop between the two windows. A shadow of 320x220 with margins of 10
  // wants an owner of 300x200; if the owner already has that size it is left alone, otherwise its
  // WM_SIZE sets the shadow to the size it already has.
  if (ui::GetWindowRect(owner_, &owner_rect) &&
      (owner_rect.Width() != cx || owner_rect.Height() != cy)) {
    ui::SetWindowPos(owner_, nullptr, 0, 0, cx, cy,
                     plat::SWP_NOMOVE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
  }
  RepaintShadow();
}

void CShadowWindow::RepaintShadow() {
  ui::RECT client;
  if (!ui::GetClientRect(hwnd_, &client) || client.IsEmpty()) return;
  // A new cairo image surface starts fully transparent, so parts the image does not cover stay
  // clear. The surface must outlive the update call and is released here afterwards.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, client.Width(), client.Height());
  cairo_t* cr = cairo_create(surface);
  ui::CRenderEngine::DrawImageString(cr, &paint_manager_, client, client, image_);
  cairo_destroy(cr);
  ui::UpdateLayeredWindow(hwnd_, surface);
  cairo_surface_destroy(surface);
}

void CShadowWindow::OnFinalMessage(ui::HWND hwnd) {
  // The property points into this object, so it goes first. The object must have come from new,
  // and nothing may touch it after this call.
  plat::RemoveProp(hwnd, kShadowPropSelf);
  delete this;
}
