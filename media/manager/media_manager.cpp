#include "media/manager/media_manager.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/byte_order.h"
#include "foundation/base/thread_manager.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/usb_device_info.h"
#include "foundation/utility/thumb_path.h"
#include "foundation/utility/utility_funcs.h"
#include "media/manager/media_requests.h"
#include "media/pages/media_pages.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "shell/pages/pages.h"
#include "ui/core/control.h"
#include "ui/core/paint_manager.h"
#include "ui/display/window_frame.h"

namespace {

// "MSGThread"'s own message: the thumbnail request of wParam went unanswered.
constexpr plat::UINT kMsgThumbTimeout = plat::WM_USER + 0x7C03;
// "ThumbChain"'s message: take the chain's next step.
constexpr plat::UINT kMsgThumbStep = plat::WM_USER + 0x7C04;
// "MSGThread"'s own message: the list request lParam of type wParam went unanswered.
constexpr plat::UINT kMsgListTimeout = plat::WM_USER + 0x7C02;

// The refresh button of each tab.
constexpr const wchar_t* kRefreshButtons[kMediaTypeCount] = {L"btn_refre_camera", L"btn_refre_exceptcamera",
                                                             L"btn_refre_audio", L"btn_refre_video"};

bool IsGridType(int type) { return type == kMediaCameraPhotos || type == kMediaPictures || type == kMediaVideo; }

// The serial of the phone the services program publishes; empty when none can be read.
std::wstring PublishedSerial() {
  std::vector<wchar_t> json(CSharedDeviceState::kSlotUnits, L'\0');
  // The slot's mutex is taken without waiting: a collision with the writer is tried again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (GetSharedDeviceState().ReadDeviceJson(json.data(), CSharedDeviceState::kSlotUnits)) {
      USBDeviceInfo info;
      if (CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json.data()), &info) != 1) return L"";
      return info.SerialNum;
    }
    plat::Sleep(5);
  }
  return L"";
}

// Starts routine(self) in the thread registry under name; a duplicate of its handle and its
// id go to the caller. False when it did not start.
bool StartRegisteredThread(void* self, const wchar_t* name, plat::LPTHREAD_START_ROUTINE routine,
                           plat::HANDLE* handle, plat::DWORD* id) {
  CThreadManager* threads = CThreadManager::GetInstance();
  plat::HANDLE registered = nullptr;
  if (threads == nullptr || !threads->CreateThread(self, id, name, &registered, routine)) return false;
  plat::DuplicateHandle(registered, handle);
  return true;
}

// Ends a thread StartRegisteredThread started: WM_QUIT to its loop, then waits for it and lets
// its handle go.
void EndRegisteredThread(plat::HANDLE* handle, std::atomic<plat::DWORD>* id) {
  if (*handle == nullptr) return;
  plat::PostThreadMessage(*id, plat::WM_QUIT, 0, 0);
  plat::WaitForSingleObject(*handle, plat::INFINITE);
  plat::CloseHandle(*handle);
  *handle = nullptr;
  *id = 0;
}

}  // namespace

CMediaManager::CMediaManager(MediaManagerTimings timings) : timings_(timings) {
  pages_[kMediaCameraPhotos] = MakePicturePage(kMediaCameraPhotos);
  pages_[kMediaPictures] = MakePicturePage(kMediaPictures);
  pages_[kMediaMusic] = MakeMusicPage();
  pages_[kMediaVideo] = MakeVideoPage();
}

CMediaManager::~CMediaManager() { Shutdown(); }

// --- IMediaHost -----------------------------------------------------------------------------

void CMediaManager::Init(IMediaPage* page, ui::CPaintManagerUI* manager) {
  owner_ = page;
  paint_manager_ = manager;
  for (int type = 0; type < kMediaTypeCount; ++type) pages_[type]->Init(this, &stores_[type]);
  plat::DWORD id = 0;
  if (StartRegisteredThread(this, L"MSGThread", &CMediaManager::ThreadMsgListProc, &msg_thread_, &id)) {
    msg_thread_id_ = id;
  } else {
    TraceLog("CMediaManager::Init MSGThread not started");
  }
  if (StartRegisteredThread(this, L"ThumbChain", &CMediaManager::ThreadThumbChainProc, &chain_thread_, &id)) {
    chain_thread_id_ = id;
  } else {
    TraceLog("CMediaManager::Init ThumbChain not started");
  }
}

void CMediaManager::Begin() {
  TraceLog("CMediaManager::Begin()");
  StopFillThread();
  {
    std::lock_guard lock(answer_lock_);
    generation_ = owner_ ? owner_->ConnectStamp() : generation_ + 1;
  }
  {
    std::lock_guard lock(folder_lock_);
    thumb_folder_ = ThumbFolderOfDevice(PublishedSerial());
  }
  thumb_in_flight_ = false;
  {
    std::lock_guard lock(thumb_lock_);
    thumb_waits_.clear();
  }
  {
    std::lock_guard lock(fill_lock_);
    fill_queue_.clear();
    ready_queue_.clear();
    fill_stop_ = false;
  }
  for (int type = 0; type < kMediaTypeCount; ++type) {
    stores_[type].Clear();
    pages_[type]->Reset(false);
  }
  {
    std::lock_guard lock(request_lock_);
    for (int type = 0; type < kMediaTypeCount; ++type) PostReferType(type);
  }
  plat::DWORD id = 0;
  if (!StartRegisteredThread(this, L"MediaMgrFillUI", &CMediaManager::ThreadFillUI, &fill_thread_, &id)) {
    TraceLog("CMediaManager::Begin MediaMgrFillUI not started");
  }
  TraceLog("CMediaManager::End()");
}

void CMediaManager::StopAll() {
  TraceLog("CMediaManager StopAllThread begin");
  StopFillThread();
  for (auto& page : pages_) page->StopThreads();
  thumb_in_flight_ = false;
  {
    std::lock_guard lock(thumb_lock_);
    thumb_waits_.clear();
  }
  {
    std::lock_guard lock(fill_lock_);
    fill_queue_.clear();
    ready_queue_.clear();
  }
  {
    // The unplug ends the connection: answers still on their way find another number and are
    // dropped, so they fill neither a store nor a count; no list is waited for any more.
    std::lock_guard lock(answer_lock_);
    generation_ = owner_ ? owner_->ConnectStamp() : generation_ + 1;
    for (MediaStore& store : stores_) store.Clear();
    for (int type = 0; type < kMediaTypeCount; ++type) {
      list_waited_[type] = 0;
      list_deadlines_[type] = 0;
    }
  }
  for (auto& page : pages_) page->Clear();
}

void CMediaManager::Shutdown() {
  StopFillThread();
  for (auto& page : pages_) {
    if (page) page->StopThreads();
  }
  // The chain goes first: "MSGThread" asks it for steps, which then find no thread to take them.
  EndRegisteredThread(&chain_thread_, &chain_thread_id_);
  EndRegisteredThread(&msg_thread_, &msg_thread_id_);
  {
    std::lock_guard lock(fill_lock_);
    fill_queue_.clear();
    ready_queue_.clear();
    shut_down_ = true;
  }
  // Calls already posted to the page run now, while this manager exists (they find nothing to
  // apply); the window that would have run them goes next.
  plat::MSG msg;
  const plat::HWND page = PageWindow();
  while (page && plat::PeekMessage(&msg, page, kMsgPageCall, kMsgPageCall, plat::PM_REMOVE)) {
    RunPageCall(msg.message, msg.lParam);
  }
}

void CMediaManager::SelectType(int type) {
  if (type < 0 || type >= kMediaTypeCount || type == current_type_) return;
  current_type_ = type;
  if (!IsGridType(type)) return;
  bool idle = false;
  if (thumb_in_flight_.compare_exchange_strong(idle, true)) NextThumbStep();
}

void CMediaManager::SetViewsMode(int mode) {
  for (auto& page : pages_) page->SetMode(mode);
}

void CMediaManager::OnMediaAnswer(plat::UINT code, plat::WPARAM length, unsigned char* buffer) {
  std::unique_ptr<unsigned char[]> answer(buffer);
  if (!answer || length == 0) return;
  if (code == kMsgExportPictures) {
    // Picture pulls belong to the picture pages, which live on this thread.
    CTaggedMsgParser parser(false, static_cast<std::uint32_t>(length), answer.get());
    parser.Parse();
    const bool camera = CTaggedMsgParser::GetFieldString(&parser, kTagGroup) == "camera";
    pages_[camera ? kMediaCameraPhotos : kMediaPictures]->OnPullPictures(answer.get(), static_cast<plat::DWORD>(length));
    return;
  }
  plat::PostThreadObject(msg_thread_id_, code, length, std::move(answer));
}

void CMediaManager::OnClick(int type, ui::CControlUI* sender) {
  if (type < 0 || type >= kMediaTypeCount || !sender) return;
  if (sender->GetName() == kRefreshButtons[type]) {
    pages_[type]->Reset(false);
    stores_[type].Clear();
    PostReferType(type);
    return;
  }
  ui::TNotifyUI msg;
  msg.sType = ui::kNotifyClick;
  msg.pSender = sender;
  pages_[type]->Notify(msg);
}

ui::CControlUI* CMediaManager::CreateControl(const wchar_t* class_name) {
  for (auto& page : pages_) {
    if (ui::CControlUI* control = page->CreateControl(class_name)) return control;
  }
  return nullptr;
}

// --- Requests -------------------------------------------------------------------------------

// The services program only queues a request, so the send is bounded; false when it has no
// window to send to.
bool CMediaManager::Send(plat::DWORD code, const std::string& bytes) {
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  return channel &&
         channel->SendCopyDataToWorkerTimeout(static_cast<plat::DWORD>(bytes.size()), code, bytes.data()) != plat::E_FAIL;
}

void CMediaManager::PostReferType(int type) {
  TraceLog("CMediaManager::PostReferType type:%d", type);
  const std::string request = BuildListRequest(type, StampText());
  // The answer is waited for a bounded time; without a services program to ask, not at all.
  list_waited_[type] = ++list_requests_;
  list_deadlines_[type] = plat::GetTickCount64() + timings_.list_reply_ms;
  if (!Send(kMsgMediaList, request)) list_deadlines_[type] = plat::GetTickCount64();
}

void CMediaManager::PostGetThumb() {
  TraceLog("CMediaManager::PostGetThumb begin");
  while (ThumbRequestsWaitedFor() < kThumbRequestsUnderWay) {
    const int type = current_type_;
    std::vector<MediaItemInfo> batch;
    if (IsGridType(type)) batch = stores_[type].TakePending(kThumbBatch);
    if (batch.empty()) {
      // The chain ends with its last answer: each answer takes a step after it is counted.
      if (ThumbRequestsWaitedFor() > 0) return;
      thumb_in_flight_ = false;
      if (IsGridType(type)) EndThumbChain(type);
      return;
    }
    const std::uint64_t request = ++thumb_request_;
    const std::string message = BuildThumbRequest(type, batch, StampText() + ":" + std::to_string(request));
    AwaitThumbAnswer(request);
    TraceLog("CMediaManager::PostGetThumb type :%d", type);
    // No services program to ask: this batch stays without thumbnails, the chain goes on.
    if (!Send(kMsgMediaThumbs, message)) EndThumbWait(request);
  }
}

void CMediaManager::AwaitThumbAnswer(std::uint64_t request) {
  std::lock_guard lock(thumb_lock_);
  thumb_waits_[request] = plat::GetTickCount64() + timings_.thumb_reply_ms;
}

bool CMediaManager::EndThumbWait(std::uint64_t request) {
  std::lock_guard lock(thumb_lock_);
  return thumb_waits_.erase(request) > 0;
}

std::size_t CMediaManager::ThumbRequestsWaitedFor() const {
  std::lock_guard lock(thumb_lock_);
  return thumb_waits_.size();
}

void CMediaManager::EndThumbChain(int type) {
  if (!stores_[type].ListComplete()) return;
  stores_[type].SetListComplete(false);
  QueueFill({kFillLoadDone, type, {}, generation_});
}

void CMediaManager::UpdateMediaCount(int count, int type) {
  if (owner_) owner_->UpdateMediaCount(std::max(count, 0), type);
}

plat::HWND CMediaManager::ParentWindow() const {
  // The page is a child of the frame; its dialogs belong to the top-level window, so they stay
  // on screen (and the frame waits for them) whichever page the frame shows.
  plat::HWND window = PageWindow();
  while (window && plat::GetParent(window)) window = plat::GetParent(window);
  return window;
}

plat::HWND CMediaManager::PageWindow() const { return paint_manager_ ? paint_manager_->GetPaintWindow() : nullptr; }

ui::RECT CMediaManager::EmptyPanelPadding(int mode) const {
  if (mode == 1) return ui::RECT{0, 0, 0, 0};
  const ui::RECT work = ui::GetWorkArea();
  return MaximizedPadding(work.right, work.bottom);
}

std::wstring CMediaManager::ThumbFolder() const {
  std::lock_guard lock(folder_lock_);
  return thumb_folder_;
}

std::string CMediaManager::StampText() const { return std::to_string(generation_.load()); }

void CMediaManager::RunOnPageThread(std::function<void()> work) { CallOnPage(PageWindow(), std::move(work)); }

// --- "MSGThread" ----------------------------------------------------------------------------

plat::DWORD CMediaManager::ThreadMsgListProc(void* self) {
  static_cast<CMediaManager*>(self)->RunMsgList();
  return 0;
}

void CMediaManager::RunMsgList() {
  plat::MSG msg;
  plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kMsgThumbTimeout) {
      OnThumbTimeout(msg.wParam);
      continue;
    }
    if (msg.message == kMsgListTimeout) {
      OnListTimeout(static_cast<int>(msg.wParam), static_cast<std::uint64_t>(msg.lParam));
      continue;
    }
    const auto payload = plat::TakePostedObject<unsigned char[]>(msg.lParam);
    const auto length = static_cast<plat::DWORD>(msg.wParam);
    if (!payload || length == 0) continue;
    if (msg.message == plat::WM_CLOSE) break;
    if (msg.message == kMsgMediaList) {
      OnListReply(payload.get(), length);
    } else if (msg.message == kMsgMediaThumbs) {
      OnThumbReply(payload.get(), length);
    }
  }
  // Replies still queued are freed with the queue's other messages.
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == kMsgMediaList || msg.message == kMsgMediaThumbs || msg.message == plat::WM_CLOSE) {
      plat::TakePostedObject<unsigned char[]>(msg.lParam);
    }
  }
}

void CMediaManager::OnListReply(const unsigned char* buffer, plat::DWORD length) {
  MediaListReply reply = ParseListReply(buffer, length);
  if (reply.stamp != StampText()) {
    TraceLog("ThreadMsgListProc WM_PROXY_GETMEDIABYID m_pAppMgrUI->m_Now!= timeStamp");
    return;
  }
  if (reply.type < 0 || reply.type >= kMediaTypeCount) return;
  const int type = reply.type;
  int total = 0;
  // The reply's text stays whole: the store reads each entry from it when it is needed.
  const auto text = std::make_shared<const std::string>(std::move(reply.json));
  MediaListIndex index;
  if (reply.result >= 0) {
    int begin_id = 0;
    int end_id = 0;
    int result = 0;
    total = CJsonUtility::IndexPDAProxyMediaLst(&end_id, &index, type, *text, &begin_id, &result);
    TraceLog("CMediaManager ThreadMsgListProc IndexPDAProxyMediaLst type:%d, total:%d, beginid:%d, endid:%d, result:%d",
             type, total, begin_id, end_id, result);
    if (total == -999) TraceLog("CMediaManager ThreadMsgListProc IndexPDAProxyMediaLst -999 json:%s", text->c_str());
    if (total > 0 && index.partial) {
      TraceLog("CMediaManager ThreadMsgListProc list type:%d cut short by the services: %d entries shown", type, total);
    }
  }
  // A list the services or the phone could not give, or that does not read, is no empty list:
  // the tab says it failed and keeps its count.
  if (reply.result < 0 || total < 0) {
    std::lock_guard lock(answer_lock_);
    if (reply.stamp != StampText()) return;
    list_waited_[type] = 0;
    list_deadlines_[type] = 0;
    QueueFill({kFillLoadFailed, type, {}, generation_});
    return;
  }
  MediaEntries entries;
  if (total > 0) {
    const std::wstring folder = ThumbFolder();
    entries = MediaEntries(text, std::move(index.slots), type,
                           folder.empty() ? CUtilityFuncs::GetAppDataPath(L"thumb/") : folder);
  }
  {
    // Stored only while the connection it belongs to lasts (the unplug may have come meanwhile).
    std::lock_guard lock(answer_lock_);
    if (reply.stamp != StampText()) return;
    list_waited_[type] = 0;
    list_deadlines_[type] = 0;
    // A reply replaces the type's entries, music included.
    stores_[type].Replace(std::move(entries), index.elements);
    UpdateMediaCount(total, type);
    QueueFill({total == 0 ? kFillLoadDone : type, type, {}, generation_});
  }
  if (total == 0) return;
  bool idle = false;
  if (type == current_type_ && IsGridType(type) && thumb_in_flight_.compare_exchange_strong(idle, true)) {
    NextThumbStep();
  }
}

void CMediaManager::OnThumbReply(const unsigned char* buffer, plat::DWORD length) {
  const MediaThumbReply reply = ParseThumbReply(buffer, length);
  const std::size_t colon = reply.stamp.find(':');
  if (reply.stamp.substr(0, colon) != StampText()) {
    TraceLog("ThreadMsgListProc WM_PROXY_GETTHUMBS reply of an earlier connection");
    return;
  }
  const std::string request = colon == std::string::npos ? std::string() : reply.stamp.substr(colon + 1);
  if (reply.result >= 0 && IsGridType(reply.type)) {
    std::lock_guard lock(answer_lock_);
    if (reply.stamp.substr(0, colon) != StampText()) return;
    // Only files in this phone's thumbnail folder are taken.
    const std::wstring folder = ThumbFolder();
    std::map<int, std::wstring> thumbs;
    for (const auto& [id, path] : reply.thumbs) {
      if (path.empty() || path.compare(0, folder.size(), folder) != 0 || path.find(L"/..") != std::wstring::npos) {
        continue;
      }
      if (stores_[reply.type].SetThumbnail(id, path)) thumbs.emplace(id, path);
    }
    if (!thumbs.empty()) QueueFill({kFillThumbnails, reply.type, std::move(thumbs), generation_});
  }
  // Only the answer to a request under way moves the chain on; a late answer to a request that
  // timed out has been replaced by the next one already.
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), number);
  if (error != std::errc() || end != request.data() + request.size() || !EndThumbWait(number)) return;
  if (reply.result < 0) TraceLog("CMediaManager thumbnail request failed: %d", reply.result);
  NextThumbStep();
}

void CMediaManager::OnListTimeout(int type, std::uint64_t request) {
  std::lock_guard lock(answer_lock_);
  if (type < 0 || type >= kMediaTypeCount || list_waited_[type] != request) return;
  TraceLog("CMediaManager list of type %d unanswered", type);
  list_waited_[type] = 0;
  QueueFill({kFillLoadFailed, type, {}, generation_});
}

void CMediaManager::OnThumbTimeout(std::uint64_t request) {
  if (!thumb_in_flight_) return;
  TraceLog("CMediaManager thumbnail request %llu unanswered", static_cast<unsigned long long>(request));
  NextThumbStep();
}

// --- "ThumbChain" ---------------------------------------------------------------------------

plat::DWORD CMediaManager::ThreadThumbChainProc(void* self) {
  static_cast<CMediaManager*>(self)->RunThumbChain();
  return 0;
}

void CMediaManager::RunThumbChain() {
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kMsgThumbStep) PostGetThumb();
  }
}

void CMediaManager::NextThumbStep() {
  if (chain_thread_id_ == 0 || !plat::PostThreadMessage(chain_thread_id_, kMsgThumbStep, 0, 0)) {
    TraceLog("CMediaManager thumbnail chain has no thread");
    thumb_in_flight_ = false;
  }
}

// --- "MediaMgrFillUI" -----------------------------------------------------------------------

plat::DWORD CMediaManager::ThreadFillUI(void* self) {
  static_cast<CMediaManager*>(self)->RunFill();
  return 0;
}

void CMediaManager::RunFill() {
  std::unique_lock lock(fill_lock_);
  plat::DWORD wait = 0;
  plat::MSG quit;
  for (;;) {
    fill_wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return fill_stop_ || !fill_queue_.empty(); });
    if (fill_stop_) break;
    // The thread registry ends its threads with WM_QUIT at program end.
    if (plat::PeekMessage(&quit, nullptr, plat::WM_QUIT, plat::WM_QUIT, plat::PM_REMOVE)) break;
    PostTimeouts();
    if (fill_queue_.empty()) {
      wait = timings_.fill_idle_ms;
      continue;
    }
    const bool post = ready_queue_.empty();
    ready_queue_.push_back(std::move(fill_queue_.front()));
    fill_queue_.pop_front();
    wait = timings_.fill_busy_ms;
    if (post) {
      lock.unlock();
      RunOnPageThread([this] { ApplyReadyItems(); });
      lock.lock();
    }
  }
  TraceLog("ThreadFillUI end");
}

void CMediaManager::PostTimeouts() {
  const plat::UINT64 now = plat::GetTickCount64();
  std::vector<std::uint64_t> lost;
  {
    std::lock_guard lock(thumb_lock_);
    std::erase_if(thumb_waits_, [&](const auto& wait) {
      if (now < wait.second) return false;
      lost.push_back(wait.first);
      return true;
    });
  }
  for (const std::uint64_t request : lost) {
    plat::PostThreadMessage(msg_thread_id_, kMsgThumbTimeout, static_cast<plat::WPARAM>(request), 0);
  }
  for (int type = 0; type < kMediaTypeCount; ++type) {
    plat::UINT64 deadline = list_deadlines_[type];
    if (deadline != 0 && now >= deadline && list_deadlines_[type].compare_exchange_strong(deadline, 0)) {
      plat::PostThreadMessage(msg_thread_id_, kMsgListTimeout, static_cast<plat::WPARAM>(type),
                              static_cast<plat::LPARAM>(list_waited_[type].load()));
    }
  }
}

void CMediaManager::StopFillThread() {
  if (!fill_thread_) return;
  {
    std::lock_guard lock(fill_lock_);
    fill_stop_ = true;
  }
  fill_wake_.notify_all();
  const plat::DWORD result = plat::WaitForSingleObject(fill_thread_, plat::INFINITE);
  TraceLog("CMediaManager StopAllThread begin dwResult=%u", static_cast<unsigned>(result));
  plat::CloseHandle(fill_thread_);
  fill_thread_ = nullptr;
}

void CMediaManager::QueueFill(MediaFillItem item) {
  {
    std::lock_guard lock(fill_lock_);
    if (shut_down_) return;
    fill_queue_.push_back(std::move(item));
  }
  fill_wake_.notify_all();
}

void CMediaManager::ApplyReadyItems() {
  std::deque<MediaFillItem> items;
  {
    std::lock_guard lock(fill_lock_);
    if (shut_down_) return;
    items.swap(ready_queue_);
  }
  for (const MediaFillItem& item : items) {
    // Items of an earlier connection are dropped.
    if (item.generation == generation_) ApplyFill(item);
  }
}

void CMediaManager::ApplyFill(const MediaFillItem& item) {
  if (item.type < 0 || item.type >= kMediaTypeCount) return;
  CFileManagerBase* page = pages_[item.type].get();
  if (item.kind == kFillThumbnails) {
    TraceLog("CMediaManager::FillThumbBitmap type :%d, thumbMap.size() :%zu", item.type, item.thumbs.size());
    page->FillThumbBitmap(item.thumbs);
  } else if (item.kind == kFillLoadDone) {
    page->OnLoadDone();
  } else if (item.kind == kFillLoadFailed) {
    page->OnLoadFailed();
  } else {
    page->Fill();
  }
}
