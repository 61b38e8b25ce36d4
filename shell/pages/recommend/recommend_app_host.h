// What offers the recommended apps after a phone connected: it asks the store for its
// recommended packages on a thread of its own and posts them to the frame (message 0x5409,
// lParam: a heap std::vector<std::wstring> the frame frees), which opens the dialog for them.
// Recommendations stay off once the person ticked "连接后不再推荐" (RecommendApp "0").
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_types.h"
#include "shell/pages/recommend/recommend_dialog_host.h"

class CAbortableFetch;

inline constexpr wchar_t kConfigRecommendApp[] = L"RecommendApp";

class CRecommendAppHost : public IRecommendDialogHost {
 public:
  CRecommendAppHost();
  ~CRecommendAppHost();
  CRecommendAppHost(const CRecommendAppHost&) = delete;
  CRecommendAppHost& operator=(const CRecommendAppHost&) = delete;

  // The frame's thread, after a phone connected.
  void OnConnected(plat::HWND frame);
  // Message 0x5409 on the frame's thread: closes an earlier dialog, opens one for the list.
  void Open(plat::HWND frame, plat::LPARAM packages);
  // The phone went away or the frame closes: the request ends, the dialog closes.
  void Close();

  plat::HWND Dialog() const { return dialog_; }

  // The dialog's check box: "RecommendApp" becomes "1" (on) or "0".
  void SetRecommendOnConnect(bool on) override;

 private:
  void StopFetch();

  std::shared_ptr<CAbortableFetch> fetch_;
  std::thread fetcher_;
  plat::HWND dialog_ = nullptr;
};

// The packages of the store's recommendation answer, in order, each once.
std::vector<std::wstring> RecommendedPackages(const std::string& reply);
