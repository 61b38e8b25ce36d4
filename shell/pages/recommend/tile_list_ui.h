// The tile list of the recommended apps: a tile layout of app tiles (icon, name, selection
// mark) from the tile template, scrolled by dragging and by a kinetic wheel and fling that
// slow down step by step on timer 10.
#pragma once

#include <cstdint>
#include <string>

#include "ui/layouts/dialog_builder.h"
#include "ui/layouts/layouts.h"

constexpr int kLayoutAppTile = 401;

// The numbers of the kinetic scrolling, apart from the control (a table of cases tests them).
struct KineticScroll {
  static constexpr int kWheelLimit = 100;
  static constexpr int kFlingLimit = 120;

  int delta = 0;          // speed in pixels per step
  unsigned count = 0;     // steps of the current run
  unsigned left = 0;      // steps still to go

  // One wheel notch (up: towards the top); what remains of a run adds to it.
  void Wheel(bool up);
  // A drag released after moving dy pixels in its last step.
  void Fling(int dy);
  // The next step (pixels to scroll up; negative: down), or 0 when the run is over.
  int Step();
  void Stop() { delta = 0, count = left = 0; }
};

class CTileListUI : public ui::CTileLayoutUI, public ui::IDialogBuilderCallback {
 public:
  static constexpr ui::UINT kScrollTimer = 10;
  static constexpr ui::UINT kScrollElapseMs = 50;

  CTileListUI();
  ~CTileListUI() override;

  std::wstring GetClass() const override { return L"TileListUI"; }
  // A tile for the app: user data the id in decimal, icon, name and tool tip, selection mark
  // shown. False when no tile could be made.
  bool AddAppTile(const std::wstring& name, const std::wstring& icon, std::int64_t app_id);
  // An empty tile (user data "0").
  bool AddBlankTile();

  void DoEvent(ui::TEventUI& event) override;
  ui::CControlUI* CreateControl(const wchar_t*) override { return nullptr; }

  bool IsDragging() const;
  KineticScroll Kinetics() const;

 private:
  ui::CControlUI* MakeTile(const std::wstring& user_data);
  void EndDrag(ui::POINT pt, bool fling);

  ui::CDialogBuilder item_template_;
  bool captured_ = false;
  ui::POINT last_;
  ui::POINT current_;
  KineticScroll kinetics_;
};
