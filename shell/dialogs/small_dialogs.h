// The five small dialogs: the about box, the task-count notice, the phone-problem notice,
// the prompt that offers to resume unfinished tasks and the unauthorised-device prompt.
#pragma once

#include <atomic>

#include "shell/pages/page_frame.h"
#include "ui/windows/dialog_base.h"

// Resource numbers of their layouts.
constexpr int kLayoutAppNotice = 409;
constexpr int kLayoutMalware = 421;
constexpr int kLayoutTaskPrompt = 427;
constexpr int kLayoutUnAuthorize = 430;

class CAboutDialog : public CUIDialogBase {
 public:
  ui::HWND Create(ui::HWND owner);
  void ShowVersion();

 protected:
  const wchar_t* GetWindowClassName() const override { return L"AboutDialog"; }
  std::wstring GetSkinFile() const override { return L"about.xml"; }
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  CShadowWindow* shadow_ = nullptr;
};

class CAppNoticeDialog : public CUIDialogBase {
 public:
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  int GetSkinResource() const override { return kLayoutAppNotice; }
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  CShadowWindow* shadow_ = nullptr;
};

class CMalwareDialog : public CUIDialogBase {
 public:
  // Rows 0 to 3 of the notice texts; any other row changes nothing.
  void SetTexts(int row);
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"CMalwareDialog"; }
  int GetSkinResource() const override { return kLayoutMalware; }
  void OnFinalMessage(ui::HWND hwnd) override;
};

class CTaskPromptDlg : public CUIDialogBase {
 public:
  // Keeps the owner and the caller's result; the window is made hidden.
  ui::HWND Create(ui::HWND owner, int* result);
  void Notify(ui::TNotifyUI& msg) override;
  void SendAnswer(bool accepted);
  // Closes the prompt without an answer (the phone went away); any thread.
  void Withdraw();

 protected:
  const wchar_t* GetWindowClassName() const override { return L"TaskPromptDlg"; }
  int GetSkinResource() const override { return kLayoutTaskPrompt; }
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  // A close the person made (the desktop's close, Escape) declines.
  ui::LRESULT OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  // Set once the prompt answered or was withdrawn: it answers at most once.
  std::atomic<bool> settled_{false};
  int* result_ = nullptr;
  ui::HWND prompt_owner_ = nullptr;
  CShadowWindow* shadow_ = nullptr;
};

class CUnAuthorizeDialog : public CUIDialogBase {
 public:
  // The connection wizard's controls are reached through its paint manager.
  CUnAuthorizeDialog(IUnAuthorizeFrame* frame, ui::CPaintManagerUI* wizard)
      : frame_(frame), wizard_(wizard) {}
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"CUnAuthorizeDialog"; }
  int GetSkinResource() const override { return kLayoutUnAuthorize; }
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  // The wizard's connection-error look, the wizard page, the frame raised.
  void ShowConnectionErrors();

  IUnAuthorizeFrame* frame_;
  ui::CPaintManagerUI* wizard_;
  CShadowWindow* shadow_ = nullptr;
};
