// The media tabs for a benchmark: the app manager page (headless, on this thread) hosting a real
// media manager, and a stand-in for the services program's worker window that answers each list
// request at once with the list of its type, written with the services program's own fields, and
// hands the other requests to the benchmark's handler.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ipc/tagged_msg.h"
#include "media/manager/media_manager.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/page_frame.h"

// The agent's list of count photos "/sdcard/<folder>/IMG_<i>.jpg" (ids from 1), each taken
// step_ms after the one before.
std::string BenchListJson(int count, const std::string& folder, long long step_ms);

// The services program's answer to a list request (kMsgMediaList) with the list of the type it
// asks for, out of lists (by media type); false when the request names no type.
bool BenchListReply(const std::string& request, const std::array<std::string, kMediaTypeCount>& lists,
                    CTaggedMsgBuilder* reply);

class MediaTabsBench {
 public:
  // The phone's lists, by media type.
  using Lists = std::array<std::string, kMediaTypeCount>;

  // A request other than a list's, on the stand-in's thread.
  using Requests = std::function<void(plat::DWORD code, const std::string& bytes)>;

  explicit MediaTabsBench(Lists lists, Requests requests = nullptr);
  MediaTabsBench(const MediaTabsBench&) = delete;
  MediaTabsBench& operator=(const MediaTabsBench&) = delete;

  CAppManagerUI& page() { return *page_; }
  CMediaManager& media() { return *media_; }
  // An answer of the services program reaches the page, as the GUI's IPC window hands it on.
  void PostToPage(plat::UINT code, const void* answer, std::size_t size) const;
  // Runs this thread's messages until done holds (asked under the page's tree lock).
  void PumpUntil(const std::function<bool()>& done);

 private:
  void Answer(const std::string& request) const;

  ScopedUserFolders folders_;
  const Lists lists_;
  const Requests requests_;
  CInertPageFrame frame_;
  CMediaManager* media_ = nullptr;
  std::unique_ptr<CAppManagerUI> page_;
  std::unique_ptr<WindowStandIn> services_;
};
