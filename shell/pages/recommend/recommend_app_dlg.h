// The recommended-apps dialog: for each offered package a worker asks the store for its
// details and the phone whether it has it; the apps it lacks become tiles (at most eight,
// blanks fill the rest). Hidden until filled; closed without showing when no app is left.
// The person's choice is queued as store installs. The worker touches no control: it posts
// what it found to the dialog's thread, and closing aborts its wait on the web.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/records/app_info.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/windows/dialog_base.h"

class CTileListUI;
class IRecommendDialogHost;

constexpr int kLayoutRecommendApps = 424;
constexpr int kRecommendTileCount = 8;
// The dialog's own messages: an app found (lParam: a heap FoundApp), the worker's end.
constexpr plat::UINT kMsgRecommendFound = 0x0510;
constexpr plat::UINT kMsgRecommendDone = 0x0511;

class CRecommendAppDlg : public CUIDialogBase, public ui::IDialogBuilderCallback {
 public:
  CRecommendAppDlg();
  ~CRecommendAppDlg() override;

  // Makes the hidden dialog (title "推荐应用", 429 x 441, centred) and starts its worker. host
  // (may be null) hears of the person's choice about later recommendations; it outlives the
  // dialog.
  ui::HWND CreateRecommendDialog(ui::HWND owner, const std::wstring& serial, std::vector<std::wstring> packages,
                                 IRecommendDialogHost* host);

  void Notify(ui::TNotifyUI& msg) override;
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;

  CTileListUI* Tiles() const { return tiles_; }
  // The selection summary as the tip label shows it (rich text).
  std::wstring SummaryText() const;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"RecommendAppDialog"; }
  int GetSkinResource() const override { return kLayoutRecommendApps; }
  ui::IDialogBuilderCallback* GetBuilderCallback() override { return this; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  ui::LRESULT OnDestroy(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  struct Shared;
  struct FoundApp {
    AppInfo app;
    std::wstring icon;
  };

  static void Worker(std::shared_ptr<Shared> shared, ui::HWND dialog);
  static std::unique_ptr<FoundApp> FetchApp(Shared& shared, const std::wstring& package);
  void OnFound(std::unique_ptr<FoundApp> found);
  void OnDone();
  void UpdateSummary();
  void InstallSelected();
  // The tiles of apps (not blanks) with their selection marks.
  template <typename Visit>
  void ForEachAppTile(Visit visit);

  IRecommendDialogHost* host_ = nullptr;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  std::map<std::int64_t, AppInfo> apps_;
  CShadowWindow* shadow_ = nullptr;
  CTileListUI* tiles_ = nullptr;
  ui::CControlUI* tip_ = nullptr;
  ui::CControlUI* check_ = nullptr;
  int tile_count_ = 0;
};
