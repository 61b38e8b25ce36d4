// What a page may ask of the main frame. Pages hold this interface, never the frame's class,
// so they build and are tested without it. Every operation may be called from any thread:
// the frame does the work on its own thread (posted when the caller is another thread), so a
// call returns before the frame has acted unless it says otherwise.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "ui/base/ui_defs.h"

class IWizardPage;
class IHomePage;
class IStorePage;
class IAppManagerPage;
class IDownloadTaskWindow;

// The connection states the home page shows while no phone is usable (item 0 of its tab), as
// the wizard drives them. Each only sets the state: which page shows is the frame's choice.
class IConnectStatus {
 public:
  virtual void ShowConnectInit() = 0;
  virtual void ShowConnectPrompt() = 0;
  virtual void ShowDriverDownloading() = 0;
  virtual void ShowDriverProgress(const std::wstring& text) = 0;
  virtual void ShowRetryText(const std::wstring& text) = 0;

 protected:
  ~IConnectStatus() = default;
};

// Frame page indexes (ShowPageUI).
constexpr int kPageWizard = 0;
constexpr int kPageHome = 1;
constexpr int kPageSoftware = 2;
constexpr int kPageGames = 3;
constexpr int kPageTopics = 4;
constexpr int kPageAppManager = 6;

// What the unauthorised-device prompt asks of the main frame.
class IUnAuthorizeFrame {
 public:
  // Code 0x83FE to the services program.
  virtual void RequestDeviceWorkerRetry() = 0;
  virtual void ShowPageUI(int page) = 0;
  virtual bool IsHiddenStart() const = 0;
  virtual ui::HWND GetFrameWindow() const = 0;

 protected:
  ~IUnAuthorizeFrame() = default;
};

// IUnAuthorizeFrame gives GetFrameWindow, ShowPageUI, IsHiddenStart and the worker retry.
class IPageFrame : public IUnAuthorizeFrame {
 public:
  // "lab_Model" = "已连接 " + model.
  virtual void SetConnectedLabel(const std::wstring& model) = 0;
  // The device strip says "未连接手机" (the wizard's not-connected panel).
  virtual void ShowNotConnectedPanel() = 0;
  // Shows the frame (un-minimised) and brings it to the front, unless it is hidden.
  virtual void BringToFront() = 0;
  // Code 0x83FF to the services program (bounded send, on the caller's thread).
  virtual void RequestDeviceRescan() = 0;
  // The frame's count of apps with updates.
  virtual int UpdateCount() const = 0;
  virtual void SetUpdateCount(int count) = 0;
  // Shows or hides the topics tab ("opt_bookpage").
  virtual void SetBookTabVisible(bool visible) = 0;
  // Opens the feedback dialog (a frame without one does nothing).
  virtual void OpenFeedbackDialog() {}
  // The home page's connection states, each with the home page shown (null: a frame without
  // one).
  virtual IConnectStatus* ConnectStatus() { return nullptr; }

  // The other pages, each null before its thread made it and after it ended. A page reached
  // this way is driven through CallOnPage or messages, never touched from a foreign thread.
  virtual IWizardPage* Wizard() const = 0;
  virtual IHomePage* HomePage() const = 0;
  virtual IStorePage* StorePage(int index) const = 0;  // kPageSoftware..kPageTopics
  virtual IAppManagerPage* AppManager() const = 0;
  virtual IDownloadTaskWindow* DownloadTaskWindow() const = 0;

 protected:
  ~IPageFrame() = default;
};

// A frame that does nothing and has no other pages: for a page shown on its own. Its
// operations stay virtual, so a frame that watches some of them overrides only those.
class CInertPageFrame : public IPageFrame {
 public:
  void RequestDeviceWorkerRetry() override {}
  void ShowPageUI(int) override {}
  bool IsHiddenStart() const override { return false; }
  ui::HWND GetFrameWindow() const override { return nullptr; }
  void SetConnectedLabel(const std::wstring&) override {}
  void ShowNotConnectedPanel() override {}
  void BringToFront() override {}
  void RequestDeviceRescan() override {}
  int UpdateCount() const override { return 0; }
  void SetUpdateCount(int) override {}
  void SetBookTabVisible(bool) override {}
  IWizardPage* Wizard() const override { return nullptr; }
  IHomePage* HomePage() const override { return nullptr; }
  IStorePage* StorePage(int) const override { return nullptr; }
  IAppManagerPage* AppManager() const override { return nullptr; }
  IDownloadTaskWindow* DownloadTaskWindow() const override { return nullptr; }
};
