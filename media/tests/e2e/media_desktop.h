// The media tabs' end-to-end fixture: a desktop session (openbox on the test's X server) where
// the real QuilmServices, on a simulated USB tree with the simulated phone behind Debian's adb,
// starts Quillmate when the phone is plugged in. The tests read the controls through the test
// build's probe, answer the folder and file dialogs through the scripted prompt and click as a
// person does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/code_page.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"

inline const GuiWindow kFrame{L"", L"", kMainFrameClass, kMainFrameTitle};
inline const GuiWindow kPage{kMainFrameClass, kMainFrameTitle, kAppManagerClass, kAppManagerTitle};
inline const GuiWindow kTransferDialog{L"", L"", kFileMgrDialogClass, kFileMgrDialogTitle};
inline const GuiWindow kDeleteDialog{L"", L"", kDeleteDialogClass, kDeleteDialogTitle};

class MediaDesktop : public testing::Test {
 protected:
  static constexpr char kSerial[] = "MEDIA0001";

  MediaDesktop() : session_({}, GuiStart::kByServices) {}
  void SetUp() override;

  PhoneSim& phone() { return session_.phone(); }
  // The phone (a Pixel 7 on Android 13), plugged in or not yet.
  void Phone();
  // Where a phone path lies on the PC.
  std::string PhoneHost(const std::string& phone_path) {
    return phone().state() + "/phones/" + kSerial + "/fs" + phone_path;
  }
  // A media file on the phone, modified seconds_ago before now (lists are newest first).
  void PhoneMedia(const std::string& phone_path, const std::string& bytes, int seconds_ago = 0);
  // The same, modified at a day of 2024 (noon, UTC).
  void PhoneMediaOn(const std::string& phone_path, const std::string& bytes, int month, int day);

  // The services program, then the phone plugged in: the services start Quillmate.
  void StartAndPlug();
  void Plug() { session_.Plug(kSerial); }
  void Unplug() { session_.Unplug(); }

  ui::testing::ControlState PageControl(const wchar_t* control) { return session_.Probe(kPage, control); }
  std::wstring PageText(const wchar_t* control) { return PageControl(control).text; }
  ui::testing::ControlState DialogControl(const GuiWindow& dialog, const wchar_t* control) {
    return session_.Probe(dialog, control);
  }
  // A click in the middle of a control once it shows.
  void Click(const GuiWindow& window, const wchar_t* control) {
    ASSERT_TRUE(session_.Click(window, control)) << plat::WideToUtf8(control) << "\n" << session_.GuiLog();
  }
  // Clicks a tab until what it shows is there: a click that comes before the window was laid
  // out or mapped goes nowhere, and clicking a tab again changes nothing.
  bool ClickTabUntil(const GuiWindow& window, const wchar_t* tab, const std::function<bool()>& shown);
  // The app manager page, then its tab.
  bool OpenMediaTab(const wchar_t* tab, const wchar_t* shown_control);
  bool CountsRead(const wchar_t* camera, const wchar_t* pictures, const wchar_t* music, const wchar_t* video);
  // The screen, saved beside the test program; the file's name for a failure message.
  static std::string Screenshot(const std::string& name);

  GuiSession session_;
};
