// The media tabs under test: the app manager page (headless, on the test thread) hosting a real
// media manager, a stand-in for the services program's worker window that records every request,
// and the services' answers built with the services program's own field writers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/manager/media_manager.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/page_frame.h"
#include "shell/pages/pages.h"

// A request the stand-in received: its code and the fields of its tagged message.
struct SentRequest {
  plat::DWORD code = 0;
  std::string bytes;
  int type = -1;       // tag 15
  std::string stamp;   // tag 41
  std::string json;    // tag 40
};

// One media entry of a list answer.
struct FakeMedia {
  long long id = 0;
  std::string path;
  long long date = 0;
  std::string title;
  std::string artist;
  std::string album;
  long long duration = 0;
  long long size = 0;
};

// The agent's list JSON of entries.
std::string MediaListJson(const std::vector<FakeMedia>& entries);
// n pictures "/sdcard/DCIM/IMG_<i>.jpg" with ids first..first+n-1, newest first by id.
std::vector<FakeMedia> Pictures(int n, long long first = 1);

// The services' answers (with the length header), as the services program writes them.
std::string ListAnswer(int type, const std::string& stamp, const char* result, const std::string& json);
std::string ThumbAnswer(int type, const std::string& stamp, const char* result,
                        const std::map<int, std::string>& thumbs);

class MediaPageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Set before SetUp runs (in a derived fixture's constructor).
  MediaManagerTimings timings_{60000, 10, 1500};

  // The connected event; returns the stamp of the list requests it made.
  std::string Connect();
  // Answers posted to the page as the GUI's router posts them.
  void Post(plat::UINT code, const std::string& bytes);
  // Pumps the test thread's messages until condition holds (under the page's tree lock).
  bool WaitFor(const std::function<bool()>& condition);
  // The requests of a code received so far.
  std::vector<SentRequest> Sent(plat::DWORD code);
  // Waits until at least count requests of code arrived.
  bool WaitSent(plat::DWORD code, std::size_t count);
  ui::CControlUI* Find(const wchar_t* name);
  std::wstring Text(const wchar_t* name);
  // A click as the keyboard makes it: the control's own notification, on the page's thread.
  bool Activate(const wchar_t* name);

  ScopedUserFolders env_;
  std::unique_ptr<WindowStandIn> services_;
  std::mutex sent_lock_;
  std::vector<SentRequest> sent_;
  CInertPageFrame frame_;
  CMediaManager* media_ = nullptr;
  std::unique_ptr<CAppManagerUI> page_;
};
