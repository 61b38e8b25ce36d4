// What the connection wizard and the home page ask of the main frame. The pages hold this
// interface, so they build and are tested without the frame; MainFrameConnect is the frame's
// side of it.
#pragma once

#include <string>

#include "shell/dialogs/small_dialogs.h"

class CQuilMAMainFrameWnd;

// IUnAuthorizeFrame gives GetFrameWindow, ShowPageUI, IsHiddenStart and the worker retry.
class IConnectFrame : public IUnAuthorizeFrame {
 public:
  // "lab_Model" = "已连接 " + model.
  virtual void SetConnectedLabel(const std::wstring& model) = 0;
  // The device strip says "未连接手机".
  virtual void ShowNotConnectedPanel() = 0;
  // The frame to the front, unless the program was started hidden.
  virtual void BringToFront() = 0;
  // Code 0x83FF to the services program.
  virtual void RequestDeviceRescan() = 0;
  virtual void OpenFeedback() = 0;

 protected:
  ~IConnectFrame() = default;
};

class MainFrameConnect : public IConnectFrame {
 public:
  explicit MainFrameConnect(CQuilMAMainFrameWnd* frame) : frame_(frame) {}
  void RequestDeviceWorkerRetry() override;
  void ShowPageUI(int page) override;
  bool IsHiddenStart() const override;
  ui::HWND GetFrameWindow() const override;
  void SetConnectedLabel(const std::wstring& model) override;
  void ShowNotConnectedPanel() override;
  void BringToFront() override;
  void RequestDeviceRescan() override;
  void OpenFeedback() override;

 private:
  CQuilMAMainFrameWnd* frame_;
};
