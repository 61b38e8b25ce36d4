// The base of every control: name, text, tooltip, user data and tag, visibility, enabled
// state, sizes, padding, colours, images and generic attributes. A control in a window's tree
// takes its paint manager's lock for each read or change, so other threads may change it
// while the window handles input and draws.
#pragma once

#include <cairo.h>

#include <functional>
#include <mutex>
#include <string>

#include "ui/base/ui_defs.h"

namespace ui {

class CPaintManagerUI;

// Called by FindControl for each control; a non-null result ends the search.
using FINDCONTROLPROC = CControlUI* (*)(CControlUI* control, void* data);

// A float control's place as fractions of its parent's size: its box starts at the parent's
// left top plus left and top times the parent's width and height, and ends at right and bottom
// times them, each end moved by the fixed position (the far ends also by the fixed size). All
// zero: the fixed position and size alone. "0,0,1,1" with pos "0,0,0,0" covers the parent.
struct FloatPercent {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual std::wstring GetClass() const;
  // This control as the named interface ("Control", "Button", "Container", ...), or null.
  virtual void* GetInterface(const std::wstring& name);

  std::wstring GetName() const;
  void SetName(const std::wstring& name);
  virtual std::wstring GetText() const;
  virtual void SetText(const std::wstring& text);
  std::wstring GetToolTip() const;
  void SetToolTip(const std::wstring& text);
  std::wstring GetUserData() const;
  void SetUserData(const std::wstring& text);
  UINT_PTR GetTag() const;
  void SetTag(UINT_PTR tag);

  CPaintManagerUI* GetManager() const { return manager_; }
  CControlUI* GetParent() const { return parent_; }
  // Joins the tree of a manager (null: leaves it); init runs DoInit once.
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);

  // Visible: its own flag and every parent's.
  virtual bool IsVisible() const;
  bool IsOwnVisible() const;
  virtual void SetVisible(bool visible = true);
  // A parent's visibility reaching this control.
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool enabled = true);
  bool IsMouseEnabled() const;
  void SetMouseEnabled(bool enabled = true);
  bool IsFocused() const;
  void SetFocus();
  bool IsFloat() const;
  void SetFloat(bool is_float = true);
  FloatPercent GetFloatPercent() const;
  void SetFloatPercent(FloatPercent percent);

  RECT GetPos() const;
  virtual void SetPos(RECT rect, bool need_invalidate = true);
  int GetWidth() const;
  int GetHeight() const;
  // Float position relative to the parent's top-left corner.
  POINT GetFixedXY() const;
  void SetFixedXY(POINT xy);
  int GetFixedWidth() const;
  void SetFixedWidth(int cx);
  int GetFixedHeight() const;
  void SetFixedHeight(int cy);
  int GetMinWidth() const;
  void SetMinWidth(int cx);
  int GetMaxWidth() const;
  void SetMaxWidth(int cx);
  int GetMinHeight() const;
  void SetMinHeight(int cy);
  int GetMaxHeight() const;
  void SetMaxHeight(int cy);
  RECT GetPadding() const;
  void SetPadding(RECT padding);
  // The size this control asks for in the available space (0 = take a share of what is left).
  virtual SIZE EstimateSize(SIZE available);

  Colour GetBkColor() const;
  void SetBkColor(Colour colour);
  Colour GetBorderColor() const;
  void SetBorderColor(Colour colour);
  int GetBorderSize() const;
  void SetBorderSize(int size);
  SIZE GetBorderRound() const;
  void SetBorderRound(SIZE round);
  std::wstring GetBkImage() const;
  void SetBkImage(const std::wstring& image);

  // Generic attributes as a layout file writes them; unknown names are kept and answered by
  // GetAttribute.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  std::wstring GetAttribute(const std::wstring& name) const;
  // "name=\"value\" name2=\"value2\"" as in a layout file.
  void ApplyAttributeList(const std::wstring& list);

  virtual CControlUI* FindControl(FINDCONTROLPROC proc, void* data, UINT flags);
  // Events from the paint manager; DoEvent is where controls handle them.
  void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);
  // A click as the keyboard or a test makes it: sends the control's own notification.
  virtual bool Activate();

  virtual void DoInit() {}
  void Init();
  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();

  // Draws the control within paint (window coordinates); children draw themselves.
  virtual void DoPaint(cairo_t* cr, const RECT& paint);
  virtual void PaintBkColor(cairo_t* cr);
  virtual void PaintBkImage(cairo_t* cr);
  virtual void PaintStatusImage(cairo_t* cr);
  virtual void PaintText(cairo_t* cr);
  virtual void PaintBorder(cairo_t* cr);

  // A native widget of the display (edit boxes, web views) stands in this control's place.
  virtual bool IsNativeHosted() const { return false; }

 protected:
  // The tree lock of the control's paint manager (no lock while the control is in no tree).
  std::unique_lock<std::recursive_mutex> Lock() const;
  // Draws an image string into rect; false when the image is missing.
  bool DrawImage(cairo_t* cr, const RECT& rect, const std::wstring& image);
  // Sends a notification of this control through its manager (nothing outside a tree).
  void Notify(const std::wstring& type, WPARAM wparam = 0, LPARAM lparam = 0);

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  std::wstring tooltip_;
  std::wstring user_data_;
  UINT_PTR tag_ = 0;
  bool visible_ = true;
  bool intern_visible_ = true;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool float_ = false;
  bool focused_ = false;
  bool inited_ = false;
  RECT pos_;
  RECT padding_;
  POINT fixed_xy_;
  FloatPercent float_percent_;
  SIZE fixed_;
  SIZE min_;
  SIZE max_{9999, 9999};
  Colour bk_colour_ = 0;
  Colour border_colour_ = 0;
  Colour focus_border_colour_ = 0;
  int border_size_ = 0;
  SIZE border_round_;
  std::wstring bk_image_;
  std::wstring fore_image_;
  std::wstring extra_attributes_;  // unknown attributes, "name\x1fvalue\x1e" each
};

}  // namespace ui
