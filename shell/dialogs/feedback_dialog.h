// The feedback dialog: reasons ticked, a description and a contact, sent as one JSON text to
// the feedback service by a worker thread the dialog owns and joins.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ui/windows/dialog_base.h"

constexpr int kLayoutFeedback = 415;
// Posted by the worker after a successful send: hide the dialog.
constexpr ui::UINT kMsgFeedbackSent = 0x2411;

inline constexpr wchar_t kFeedbackNoContent[] = L"提交失败，没有反馈内容";
inline constexpr wchar_t kFeedbackSucceeded[] = L"提交成功！谢谢您的反馈";
inline constexpr wchar_t kFeedbackFailed[] = L"对不起, 提交失败了, 请重试！";

// What one send carries.
struct FeedbackEntries {
  std::wstring contact;
  std::wstring title;  // the ticked reasons' texts, in table order
  std::wstring desc;
  std::wstring model;
};

// The request body: members in their fixed order, every value a JSON string.
std::string BuildFeedbackJson(const FeedbackEntries& entries, const std::wstring& version);
// Whether the service's reply says the feedback arrived ({"result":"Success"}).
bool IsFeedbackAccepted(const std::string& reply);

class CFeedbackDialog : public CUIDialogBase {
 public:
  ~CFeedbackDialog() override;
  ui::HWND CreateFeedbackDialog(ui::HWND parent);
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"FeedbackDialog"; }
  int GetSkinResource() const override { return kLayoutFeedback; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  ui::LRESULT OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  FeedbackEntries ReadEntries() const;
  bool HasContent(const FeedbackEntries& entries) const;
  void StartSend();
  void Send(FeedbackEntries entries, std::wstring version);
  void ShowStatus(const wchar_t* text);
  void StopSend();

  CShadowWindow* shadow_ = nullptr;
  std::thread worker_;
  std::mutex stop_lock_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
};
