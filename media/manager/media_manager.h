// The data engine behind the four media tabs of the app manager page: it asks the services
// program for the media lists (0x7C02) and for thumbnails (0x7C03, four to a request, several
// requests under way at once, only for the tab in view), takes the answers on its own thread "MSGThread", stores them, and hands fill items
// through the per-connection thread "MediaMgrFillUI" to the pages, which apply them on the page's
// own UI thread.
//
// Every request carries the connection's generation number (tag 41, decimal text); the services
// echo it in their list and thumbnail replies, and replies of an earlier connection are dropped.
//
// Threads: IMediaHost calls come on the page's UI thread; "MSGThread" runs from Init to Shutdown
// (joined there); "ThumbChain" too: it takes the thumbnail chain's steps, whose walk looks for
// thousands of thumbnail files on disk, so neither the page's thread nor "MSGThread" waits for
// the disk; "MediaMgrFillUI" runs from Begin to StopAll, the next Begin or Shutdown (joined each
// time).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/records/media_item_info.h"
#include "media/manager/media_store.h"
#include "media/pages/file_manager_base.h"
#include "media/pages/media_page_host.h"
#include "shell/pages/app_manager/media_host.h"

// Fill item kinds: 0-3 a list of that type was stored, 4 thumbnails, 5 loading ended, 6 the
// list failed.
constexpr int kFillThumbnails = 4;
constexpr int kFillLoadDone = 5;
constexpr int kFillLoadFailed = 6;

// What "MediaMgrFillUI" hands to a page.
struct MediaFillItem {
  int kind = 0;
  int type = 0;
  std::map<int, std::wstring> thumbs;  // kind 4: media id (low 32 bits) -> thumbnail path
  std::uint64_t generation = 0;        // the connection that made it
};

struct MediaManagerTimings {
  // How long a thumbnail request may stay unanswered before it counts as failed.
  plat::DWORD thumb_reply_ms = 30000;
  // The fill thread's waits while it has items and while it is idle.
  plat::DWORD fill_busy_ms = 10;
  plat::DWORD fill_idle_ms = 1500;
  // How long a list request may stay unanswered before its tab shows the list as failed: longer
  // than the services take to answer it, the set-up of the phone's agent included.
  plat::DWORD list_reply_ms = 180000;
};

// Thumbnails asked for in one request (the phone's agent answers at most four).
constexpr std::size_t kThumbBatch = 4;
// Thumbnail requests under way at once: the services answer them on three agent connections,
// and the next ones wait in their queue, so no connection idles while an answer travels back.
constexpr std::size_t kThumbRequestsUnderWay = 6;

class CMediaManager : public IMediaHost, public IMediaPageHost {
 public:
  explicit CMediaManager(MediaManagerTimings timings = {});
  ~CMediaManager() override;

  // --- IMediaHost (the page's UI thread) ----------------------------------------------------
  void Init(IMediaPage* page, ui::CPaintManagerUI* manager) override;
  void Begin() override;
  void StopAll() override;
  void Shutdown() override;
  void SelectType(int type) override;
  void SetViewsMode(int mode) override;
  void OnMediaAnswer(plat::UINT code, plat::WPARAM length, unsigned char* buffer) override;
  void OnClick(int type, ui::CControlUI* sender) override;
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;

  // --- IMediaPageHost (what pages use) -------------------------------------------------------
  ui::CPaintManagerUI* PaintManager() const override { return paint_manager_; }
  plat::HWND ParentWindow() const override;
  ui::RECT EmptyPanelPadding(int mode) const override;
  std::wstring ThumbFolder() const override;
  CFileManagerBase* Page(int type) const override { return pages_[type].get(); }
  void PostReferType(int type) override;
  void UpdateMediaCount(int count, int type) override;

  // Sends thumbnail requests of the current type until kThumbRequestsUnderWay are under way, or
  // ends the chain with a load-done item once nothing is pending or under way. "ThumbChain"
  // runs it.
  void PostGetThumb();
  MediaStore& Store(int type) { return stores_[type]; }
  // The app manager page's own window, on the page's thread.
  plat::HWND PageWindow() const;
  // Runs work on the page's UI thread (posted; dropped when the page is gone).
  void RunOnPageThread(std::function<void()> work);

  // For tests: whether the thumbnail chain runs (requests under way or still to send), and the
  // id of "MSGThread".
  bool ThumbRequestInFlight() const { return thumb_in_flight_; }
  plat::DWORD MsgThreadId() const { return msg_thread_id_; }

 private:
  // "MSGThread".
  static plat::DWORD ThreadMsgListProc(void* self);
  void RunMsgList();
  void OnListReply(const unsigned char* buffer, plat::DWORD length);
  void OnThumbReply(const unsigned char* buffer, plat::DWORD length);
  void OnThumbTimeout(std::uint64_t request);
  // The list request of the type went unanswered (while it is still the one waited for).
  void OnListTimeout(int type, std::uint64_t request);
  // "MediaMgrFillUI": asks "MSGThread" to end the waits that are over.
  void PostTimeouts();
  // "ThumbChain".
  static plat::DWORD ThreadThumbChainProc(void* self);
  void RunThumbChain();
  // Has "ThumbChain" run PostGetThumb; without that thread the chain ends.
  void NextThumbStep();
  // "MediaMgrFillUI".
  static plat::DWORD ThreadFillUI(void* self);
  void RunFill();
  void StopFillThread();
  void QueueFill(MediaFillItem item);
  // On the page's thread: the items the fill thread handed over.
  void ApplyReadyItems();
  void ApplyFill(const MediaFillItem& item);
  void EndThumbChain(int type);
  // The thumbnail requests under way: a request's answer is waited for until its deadline.
  void AwaitThumbAnswer(std::uint64_t request);
  // Whether the request was still waited for; it no longer is.
  bool EndThumbWait(std::uint64_t request);
  std::size_t ThumbRequestsWaitedFor() const;
  std::string StampText() const;
  bool Send(plat::DWORD code, const std::string& bytes);

  MediaManagerTimings timings_;
  IMediaPage* owner_ = nullptr;
  ui::CPaintManagerUI* paint_manager_ = nullptr;

  mutable std::mutex fill_lock_;
  std::condition_variable fill_wake_;
  std::deque<MediaFillItem> fill_queue_;
  // Handed to the page's thread, not yet applied.
  std::deque<MediaFillItem> ready_queue_;
  bool fill_stop_ = false;
  bool shut_down_ = false;
  plat::HANDLE fill_thread_ = nullptr;  // a duplicate of the registry's handle

  std::mutex request_lock_;
  MediaStore stores_[kMediaTypeCount];
  std::atomic<int> current_type_{-1};
  std::atomic<bool> thumb_in_flight_{false};
  // Counts thumbnail requests, so an answer and a time-out meet only the request they belong to.
  std::atomic<std::uint64_t> thumb_request_{0};
  // The thumbnail requests under way and when each counts as lost (tick count).
  mutable std::mutex thumb_lock_;
  std::map<std::uint64_t, plat::UINT64> thumb_waits_;
  // Held while an answer is checked against the connection and stored, and while the
  // connection changes.
  std::mutex answer_lock_;
  // The current connection's generation (0 before the first Begin).
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex folder_lock_;
  std::wstring thumb_folder_;

  plat::HANDLE msg_thread_ = nullptr;  // a duplicate of the registry's handle
  std::atomic<plat::DWORD> msg_thread_id_{0};
  plat::HANDLE chain_thread_ = nullptr;  // a duplicate of the registry's handle
  std::atomic<plat::DWORD> chain_thread_id_{0};
  // Per type, the list request waited for (0: none; counted by list_requests_) and when it
  // counts as lost.
  std::atomic<std::uint64_t> list_requests_{0};
  std::atomic<std::uint64_t> list_waited_[kMediaTypeCount]{};
  std::atomic<plat::UINT64> list_deadlines_[kMediaTypeCount]{};

  std::unique_ptr<CFileManagerBase> pages_[kMediaTypeCount];
};
