// Test ground for the wizard and the home page: a headless UI on the test thread, a parent
// window in place of the frame, a frame interface that records what the pages ask of it, and
// the services program's worker window that records the requests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/window/window.h"
#include "shell/pages/page_frame.h"
#include "shell/pages/pages.h"

class RecordingFrame : public CInertPageFrame {
 public:
  void RequestDeviceWorkerRetry() override { calls.push_back(L"retry"); }
  void ShowPageUI(int page) override { calls.push_back(L"page " + std::to_wstring(page)); }
  bool IsHiddenStart() const override { return hidden_start; }
  ui::HWND GetFrameWindow() const override { return window; }
  void SetConnectedLabel(const std::wstring& model) override { calls.push_back(L"label " + model); }
  void ShowNotConnectedPanel() override { calls.push_back(L"not connected"); }
  void BringToFront() override { calls.push_back(L"front"); }
  void RequestDeviceRescan() override { calls.push_back(L"rescan"); }
  void OpenFeedbackDialog() override { calls.push_back(L"feedback"); }
  IAppManagerPage* AppManager() const override { return app_manager; }

  bool Called(const std::wstring& call) const;

  plat::HWND window = nullptr;
  IAppManagerPage* app_manager = nullptr;
  bool hidden_start = false;
  std::vector<std::wstring> calls;
};

class ConnectPageFixture {
 public:
  ConnectPageFixture();
  ~ConnectPageFixture();

  // Waits run the test thread's queue: PumpUntil (platform/tests/support/wait_until.h).
  static void Pump(int sleep_ms = 0);

  // Codes and payloads the worker window got since the last ForgetRequests, in order.
  std::vector<WindowStandIn::Message> Requests() const;
  void ForgetRequests();
  bool Requested(plat::ULONG_PTR code, const std::string& containing = {}) const;

  // A copy of a message's bytes on the heap, as the IPC window hands it over.
  static plat::LPARAM HeapCopy(const std::string& bytes);

  ScopedUserFolders& folders() { return *folders_; }
  RecordingFrame frame;

 private:
  ScopedUserFolders* folders_;
  std::unique_ptr<WindowStandIn> worker_;
};
