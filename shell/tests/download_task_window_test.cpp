// The download-task window, headless: task events as the IPC window posts them to its worker,
// the row states they show, the buttons' commands to a services stand-in, the count and the
// notices to a frame stand-in, and the task events broadcast to the event windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "foundation/base/string_utils.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/frame/device_event_wnd_list.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/shell_defs.h"
#include "shell/tests/support/program_peers.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/layouts/list.h"
#include "ui/testing/test_driver.h"

namespace {

// The tests work on the window from both ends: Event posts tagged messages to the worker thread,
// and peers_ records the commands, counts and broadcasts that come out. The worker changes rows in
// its own time, so results are mostly awaited with PumpUntil, and rows are read under the tree
// lock. The record in peers_ grows until Clear, so a test clears it before an action whose
// messages must not be confused with earlier ones. The headless variable is set during static
// initialization, before a test can create a window.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

std::string Text(const CTaggedMsgParser& parser, std::uint16_t tag) {
  return CTaggedMsgParser::GetFieldString(&parser, tag);
}

class DownloadTaskWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    // window_ is assigned before the first fatal assertion on it, because gtest runs TearDown even
    // when SetUp fails, and TearDown dereferences it.
    window_ = std::make_unique<CAppDownloadManagerUI>(50);
    ASSERT_TRUE(window_->Create(nullptr, peers_.Frame()));
    ASSERT_NE(window_->List(), nullptr);
  }
  void TearDown() override {
    // The window is released first, and the messages still queued are then pumped while peers_
    // exists. The channel is a singleton shared by the tests, so a shortened timeout left by a
    // test that stopped early has to be undone here.
    window_->Release();
    ui::testing::PumpMessages();
    CWorkerWndChannel::GetInstance()->SetSendTimeout(CWorkerWndChannel::kSendTimeoutMs);
  }

  // A task event as the services send it, through the IPC window's road to the worker.
  void Event(plat::UINT code, std::uint16_t command, const std::vector<std::pair<std::uint32_t, std::string>>& tags) {
    // An event carries two numbers: code is the message the worker's thread receives, and command
    // opens the tagged payload, as kMsgTaskAdded goes with 217. The fields follow in the order of
    // tags.
    CTaggedMsgBuilder builder;
    builder.Begin(command);
    for (const auto& [tag, text] : tags) builder.AddText(tag, text);
    PostCopyToThread(builder.Size(), window_->WorkerThreadId(), code, builder.Data());
  }
  // Numbers travel as text, the state included. The state decides the first status: queued shows
  // 等待下载, kTaskWaitInstall shows 等待安装 and kTaskDownloading shows 下载中.
  void AddTask(const std::string& id, int state = kTaskQueued) {
    Event(kMsgTaskAdded, 217,
          {{kTagAppId, id}, {kTagAppName, "App " + id}, {kTagIcon, ""}, {kTagSize, "0KB/2.0MB"},
           {kTagTaskState, std::to_string(state)}, {kTagPercent, "0"}});
  }

  // Rows are read under the window's lock: its worker thread removes (and frees) them at any time.
  std::unique_lock<std::recursive_mutex> LockRows() { return std::unique_lock(window_->PaintManager().TreeMutex()); }
  // A part of the task's row: used under LockRows, or while the row cannot leave.
  ui::CControlUI* Part(const std::wstring& id, const wchar_t* name) {
    // This lock ends on return and covers the lookup alone. A caller that goes on to use the
    // pointer holds a lock of its own around the call, which works because the mutex is recursive.
    const auto rows = LockRows();
    auto* row = static_cast<ui::CContainerUI*>(window_->FindRow(id));
    return row ? row->FindSubControl(name) : nullptr;
  }
  bool HasRow(const std::wstring& id) {
    const auto rows = LockRows();
    return window_->FindRow(id) != nullptr;
  }
  std::wstring Status(const std::wstring& id) {
    const auto rows = LockRows();
    ui::CControlUI* status = Part(id, L"lbl_dl_status");
    // The marker equals no real status, so a wait on a row that has not been added yet keeps
    // polling instead of dereferencing null.
    return status ? status->GetText() : L"<no row>";
  }
  bool WaitStatus(const std::wstring& id, const std::wstring& text) {
    // The lock is taken anew for each check and is not held between checks, so the worker can get
    // in and change the row.
    return PumpUntil([&] { return Status(id) == text; });
  }
  int Progress(const std::wstring& id) {
    const auto rows = LockRows();
    // Unlike Status, this and Shown dereference the part unchecked: the row must exist, so tests
    // wait for one of its statuses first.
    return static_cast<ui::CProgressUI*>(Part(id, L"prog_dlapp"))->GetValue();
  }
  bool Shown(const std::wstring& id, const wchar_t* name) {
    const auto rows = LockRows();
    return Part(id, name)->IsOwnVisible();
  }
  // The last count posted to the frame, once one came after Clear.
  bool WaitCount(plat::WPARAM count) {
    return PumpUntil([&] {
      Received r;
      return peers_.Last(kMsgTaskCount, 0, &r) && r.wparam == count;
    });
  }
  bool WaitCommand(plat::ULONG_PTR code, Received* out) {
    // The button commands all arrive as WM_COPYDATA, so the code is what tells a pause from a
    // resume or a cancel.
    return PumpUntil([&] { return peers_.Last(plat::WM_COPYDATA, code, out); });
  }
  bool WaitEvent(int event, plat::INT64 id) {
    return PumpUntil([&] {
      // The whole record is searched, not just the last entry, because other messages may follow
      // the event before it is looked for. Both the event and the task's id must match.
      for (const Received& r : peers_.Got()) {
        if (r.message == WM_APPTASK_EVENT && static_cast<int>(r.wparam) == event && r.value == id) return true;
      }
      return false;
    });
  }

  // Declared before window_ and so destroyed after it: the window was created with the frame that
  // peers_ provides.
  Peers peers_;
  std::unique_ptr<CAppDownloadManagerUI> window_;
};

// One task goes through its states in order. Each step waits for the row's status before the next
// event is sent, so a failure points at the state that did not come.
TEST_F(DownloadTaskWindowTest, StoreInstallRoadShowsEachStateAndTheRowLeavesOnItsTimer) {
  EXPECT_TRUE(window_->TipLabel()->IsOwnVisible());
  AddTask("7001");
  ASSERT_TRUE(WaitStatus(L"7001", L"等待下载"));
  // The row's text and the tip's hiding are separate changes, so the tip gets a wait of its own.
  EXPECT_TRUE(PumpUntil([&] { return !window_->TipLabel()->IsOwnVisible(); }));
  EXPECT_TRUE(WaitCount(1));
  // A second report of the same task adds nothing.
  AddTask("7001");
  EXPECT_TRUE(WaitCount(1));
  // One task row plus one item that is no task: the list still counts 1 when it has been emptied,
  // as the last test shows.
  EXPECT_EQ(window_->List()->GetCount(), 2);

  Event(kMsgTaskDownloadBegins, 215, {{kTagAppId, "7001"}});
  ASSERT_TRUE(WaitStatus(L"7001", L"下载中"));
  EXPECT_TRUE(Shown(L"7001", L"btn_dl_pause"));
  // Percents as they come, clamped; a progress without a percent keeps the bar.
  const struct {
    const char* percent;
    int shown;
  } percents[] = {{"42", 42}, {"-5", 0}, {"150", 100}, {nullptr, 100}};
  for (const auto& p : percents) {
    if (p.percent) {
      Event(kMsgDownloadProgress, 201, {{kTagAppId, "7001"}, {kTagSize, "1.0MB/2.0MB"}, {kTagPercent, p.percent}});
    } else {
      Event(kMsgDownloadProgress, 201, {{kTagAppId, "7001"}, {kTagSize, "1.5MB/2.0MB"}});
    }
    // The case without a percent expects the 100 left by "150", so the bar alone would match
    // before the event was handled. The size changes to 1.5MB in that case, which shows that the
    // event did arrive.
    const std::wstring size = p.percent ? L"1.0MB/2.0MB" : L"1.5MB/2.0MB";
    ASSERT_TRUE(PumpUntil([&] {
      return Progress(L"7001") == p.shown && Part(L"7001", L"lbl_appsize")->GetText() == size;
    })) << (p.percent ? p.percent : "none");
  }
  Event(kMsgTaskDownloaded, 202, {{kTagAppId, "7001"}});
  ASSERT_TRUE(WaitStatus(L"7001", L"等待安装"));
  Event(kMsgTaskInstallBegins, 207, {{kTagAppId, "7001"}});
  ASSERT_TRUE(WaitStatus(L"7001", L"安装中"));
  EXPECT_FALSE(Shown(L"7001", L"prog_dlapp"));
  EXPECT_TRUE(Shown(L"7001", L"ctr_dlinstalling"));
  EXPECT_FALSE(Part(L"7001", L"btn_dl_cancel")->IsEnabled());
  // An event for a task without a row changes nothing.
  Event(kMsgTaskDownloadError, 203, {{kTagAppId, "9999"}});

  // This drops the earlier count of 1, so the 1 awaited at the end was posted after this point,
  // with 7001 gone and 7002 left.
  peers_.Clear();
  Event(kMsgUiInstallSucceeded, 208, {{kTagAppId, "7001"}});
  ASSERT_TRUE(WaitStatus(L"7001", L"安装成功"));
  // The worker is not held by the row's stay: later events are handled meanwhile.
  AddTask("7002");
  ASSERT_TRUE(WaitStatus(L"7002", L"等待下载"));
  ASSERT_TRUE(PumpUntil([&] { return !HasRow(L"7001"); }));
  EXPECT_TRUE(WaitEvent(kTaskEventInstalled, 7001));
  EXPECT_TRUE(WaitCount(1));
}

TEST_F(DownloadTaskWindowTest, ButtonsSendTheirCommandsAndCancelWaitsForTheServices) {
  AddTask("8001");
  ASSERT_TRUE(WaitStatus(L"8001", L"等待下载"));
  ui::CPaintManagerUI& pm = window_->PaintManager();
  // The order matters: the second step resumes the task that the first one paused. Resuming leads
  // back to waiting, not straight to downloading.
  const struct {
    const wchar_t* button;
    plat::ULONG_PTR code;
    int command;
    const wchar_t* status;
    int event;
  } steps[] = {{L"btn_dl_pause", kMsgTaskPause, 205, L"已暂停", kTaskEventPaused},
               {L"btn_dl_continue", kMsgTaskResume, 206, L"等待下载", kTaskEventContinued}};
  for (const auto& s : steps) {
    peers_.Clear();
    // Click finds the button by name alone, and the task rows use the same names for their parts.
    // The tests therefore click only while a single task row is in the list.
    ASSERT_TRUE(ui::testing::Click(pm, s.button)) << s.button;
    Received sent;
    ASSERT_TRUE(WaitCommand(s.code, &sent)) << s.button;
    CTaggedMsgParser parser(sent.payload.data(), static_cast<std::uint32_t>(sent.payload.size()));
    parser.Parse();
    std::uint32_t length = 0;
    const unsigned char* command = parser.GetField(kTagCommand, &length);
    // A fatal check, because the next line reads two bytes from the field.
    ASSERT_EQ(length, 2u);
    // The command is stored high byte first: 205 is the bytes 0x00 0xCD, and 0 << 8 | 0xCD gives
    // 205 again.
    EXPECT_EQ(command[0] << 8 | command[1], s.command);
    EXPECT_EQ(Text(parser, kTagAppId), "8001");
    // Read once, without a wait: the row must already have changed when the command has been
    // received. The broadcast may still be on its way.
    EXPECT_EQ(Status(L"8001"), s.status);
    EXPECT_TRUE(WaitEvent(s.event, 8001));
  }

  // A download failure offers the redownload.
  Event(kMsgTaskDownloadError, 203, {{kTagAppId, "8001"}});
  ASSERT_TRUE(WaitStatus(L"8001", L"下载失败"));
  // One retry button serves both kinds of failure, and its user data tells them apart: here the
  // click sends kMsgTaskRedownload, after a failed install it sends kMsgTaskInstallFromPC.
  EXPECT_EQ(Part(L"8001", L"btn_dl_retry")->GetUserData(), L"DownloadError");
  peers_.Clear();
  ASSERT_TRUE(ui::testing::Click(pm, L"btn_dl_retry"));
  Received sent;
  ASSERT_TRUE(WaitCommand(kMsgTaskRedownload, &sent));
  ASSERT_TRUE(WaitStatus(L"8001", L"等待下载"));

  // The services do not answer the cancel in time: the row stays as it was.
  CWorkerWndChannel::GetInstance()->SetSendTimeout(100);
  peers_.stall_ms = 1000;
  Part(L"8001", L"btn_dl_cancel")->SetVisible(true);
  ASSERT_TRUE(ui::testing::Click(pm, L"btn_dl_cancel"));
  ASSERT_TRUE(WaitCommand(kMsgTaskCancel, &sent));
  ASSERT_TRUE(WaitStatus(L"8001", L"等待下载"));
  EXPECT_TRUE(HasRow(L"8001"));
  // Both settings are put back before the last cancel, which has to be answered in time for its
  // row to leave.
  peers_.stall_ms = 0;
  CWorkerWndChannel::GetInstance()->SetSendTimeout(CWorkerWndChannel::kSendTimeoutMs);
  // The services took it after all and say so: the row leaves.
  AddTask("8002");
  ASSERT_TRUE(WaitStatus(L"8002", L"等待下载"));
  Event(kMsgTaskCancelled, 204, {{kTagAppId, "8001"}, {kTagPackageName, "com.quilstore.late"}});
  ASSERT_TRUE(PumpUntil([&] { return !HasRow(L"8001"); }));
  EXPECT_TRUE(WaitEvent(kTaskEventCancelled, 8001));
  EXPECT_TRUE(WaitCount(1));
  // Taken at once: the row leaves, the tip shows, the frame hears of 0 tasks.
  peers_.Clear();
  Part(L"8002", L"btn_dl_cancel")->SetVisible(true);
  ASSERT_TRUE(ui::testing::Click(pm, L"btn_dl_cancel"));
  ASSERT_TRUE(PumpUntil([&] { return !HasRow(L"8002"); }));
  EXPECT_TRUE(PumpUntil([&] { return window_->TipLabel()->IsOwnVisible(); }));
  EXPECT_TRUE(WaitCount(0));
  EXPECT_TRUE(WaitEvent(kTaskEventCancelled, 8002));
}

TEST_F(DownloadTaskWindowTest, InstallFailureShowsTheReasonAndRetryReinstallsWithIt) {
  const struct {
    const char* reason;
    const wchar_t* tooltip;
  } cases[] = {{nullptr, L"未知错误"}, {"存储空间不足", L"存储空间不足"}};
  // The ids become 8100 and 8101, so an event recorded for the first case cannot satisfy the wait
  // of the second.
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = std::to_string(8100 + n++);
    const std::wstring wid(id.begin(), id.end());
    AddTask(id, kTaskWaitInstall);
    ASSERT_TRUE(WaitStatus(wid, L"等待安装"));
    std::vector<std::pair<std::uint32_t, std::string>> tags = {{kTagAppId, id}};
    // reason only decides whether the field is sent. Its text is made from the expected tooltip,
    // converted to UTF-8 as the payload needs.
    if (c.reason) tags.emplace_back(kTagReason, plat::WideToUtf8(std::wstring(c.tooltip)));
    Event(kMsgUiInstallFailed, 209, tags);
    ASSERT_TRUE(WaitStatus(wid, L"安装失败"));
    EXPECT_EQ(Part(wid, L"download_erro_ico")->GetToolTip(), c.tooltip);
    EXPECT_TRUE(Shown(wid, L"download_erro_ico"));
    // The task was added with percent 0, so the full bar comes from the row's states and not from
    // a reported percent.
    EXPECT_EQ(Progress(wid), 100);
    EXPECT_TRUE(WaitEvent(kTaskEventInstallFailed, std::stoll(id)));
    peers_.Clear();
    ASSERT_TRUE(ui::testing::Click(window_->PaintManager(), L"btn_dl_retry"));
    Received sent;
    ASSERT_TRUE(WaitCommand(kMsgTaskInstallFromPC, &sent));
    CTaggedMsgParser parser(sent.payload.data(), static_cast<std::uint32_t>(sent.payload.size()));
    parser.Parse();
    EXPECT_EQ(Text(parser, kTagInstallKind), "5");
    // In the case without a reason, the default text 未知错误 shown as the tooltip is also what the
    // retry sends back.
    EXPECT_EQ(CTaggedMsgParser::GetFieldWString(&parser, kTagReason), c.tooltip);
    ASSERT_TRUE(WaitStatus(wid, L"等待安装"));
    peers_.Clear();
    // The row is removed before the next round, which clicks the retry button by the same name.
    Part(wid, L"btn_dl_cancel")->SetVisible(true);
    ASSERT_TRUE(ui::testing::Click(window_->PaintManager(), L"btn_dl_cancel"));
    ASSERT_TRUE(PumpUntil([&] { return !HasRow(wid); }));
  }
  // A retry button without a kind does nothing.
  AddTask("8200", kTaskWaitInstall);
  ASSERT_TRUE(WaitStatus(L"8200", L"等待安装"));
  Part(L"8200", L"btn_dl_retry")->SetVisible(true);
  peers_.Clear();
  ASSERT_TRUE(ui::testing::Click(window_->PaintManager(), L"btn_dl_retry"));
  // A click that sends nothing leaves nothing to wait for. A later event is put through instead,
  // and once its status shows, the two commands are checked to be absent.
  Event(kMsgTaskDownloadBegins, 215, {{kTagAppId, "8200"}});
  ASSERT_TRUE(WaitStatus(L"8200", L"下载中"));
  Received none;
  EXPECT_FALSE(peers_.Last(plat::WM_COPYDATA, kMsgTaskInstallFromPC, &none));
  EXPECT_FALSE(peers_.Last(plat::WM_COPYDATA, kMsgTaskRedownload, &none));
}

TEST_F(DownloadTaskWindowTest, FullRecordsSizeTheRowAndAskForThePhone) {
  AddTask("9001", kTaskDownloading);
  ASSERT_TRUE(WaitStatus(L"9001", L"下载中"));
  Part(L"9001", L"lbl_appsize")->SetText(L"1.0MB/2.50GB");
  // Size 0 takes the total from the label set above: 50% of 2.50GB is 1.25GB. 4194304 bytes are 4
  // x 1024 x 1024, or 4.0MB; 150 is clamped to 100 and gives 4.0MB done, -3 is clamped to 0 and
  // gives 0KB.
  const struct {
    int state;
    plat::INT64 size;
    int progress;
    const wchar_t* text;
    int shown;
  } cases[] = {
      {kTaskDownloading, 0, 50, L"1.25GB/2.50GB", 50},      // total read from the label
      {kTaskPaused, 4194304, 150, L"4.0MB/4.0MB", 100},    // percent clamped
      {kTaskDownloading, 4194304, -3, L"0KB/4.0MB", 0},
  };
  for (const auto& c : cases) {
    // Each message gets a record of its own from new, whose pointer travels in the LPARAM. The
    // test does not touch it after the send.
    auto* task = new AppTaskInfo;
    task->Key = 9001;
    task->State = c.state;
    task->Size = c.size;
    task->Progress = c.progress;
    plat::SendMessage(window_->GetHWND(), kMsgDownloadProgressNotice, 0, reinterpret_cast<plat::LPARAM>(task));
    ASSERT_TRUE(PumpUntil([&] { return Part(L"9001", L"lbl_appsize")->GetText() == c.text; }))
        << plat::WideToUtf8(Part(L"9001", L"lbl_appsize")->GetText());
    EXPECT_EQ(Progress(L"9001"), c.shown);
  }
  // An install failure from a record keeps the reason between its blanks and brackets.
  auto* failed = new AppTaskInfo;
  failed->Key = 9001;
  failed->State = kRowInstallFailed;
  failed->StatusText = L"签名不一致";
  plat::SendMessage(window_->GetHWND(), kMsgDownloadProgressNotice, 0, reinterpret_cast<plat::LPARAM>(failed));
  ASSERT_TRUE(WaitStatus(L"9001", L"安装失败"));
  // The record's StatusText has no brackets; they are added for the tooltip. A failure reported by
  // a tagged event shows its reason bare, as the test before this one expects.
  EXPECT_EQ(Part(L"9001", L"download_erro_ico")->GetToolTip(), L"  (签名不一致)  ");
  // Waiting for a phone, from a store install: the frame shows its notice.
  auto* waiting = new AppTaskInfo;
  waiting->Key = 9001;
  waiting->State = kRowNoPhone;
  waiting->InstallChannel = 2;
  plat::SendMessage(window_->GetHWND(), kMsgDownloadProgressNotice, 0, reinterpret_cast<plat::LPARAM>(waiting));
  ASSERT_TRUE(WaitStatus(L"9001", L"手机未连接"));
  Received notice;
  EXPECT_TRUE(PumpUntil([&] { return peers_.Last(kMsgTaskNeedsPhone, 0, &notice); }));
}

TEST_F(DownloadTaskWindowTest, ClosingHidesAndTheHistoryAnswerClearsTheList) {
  window_->CenterAndShow();
  const plat::HWND hwnd = window_->GetHWND();
  EXPECT_TRUE(plat::IsWindowVisible(hwnd));
  // SendMessage returns only when the close has been handled, so the window's state can be checked
  // without pumping.
  plat::SendMessage(hwnd, plat::WM_CLOSE, 0, 0);
  EXPECT_TRUE(plat::IsWindow(hwnd));
  EXPECT_FALSE(plat::IsWindowVisible(hwnd));
  window_->CenterAndShow();
  EXPECT_TRUE(plat::IsWindowVisible(hwnd));

  AddTask("9101");
  AddTask("9102");
  ASSERT_TRUE(WaitStatus(L"9102", L"等待下载"));
  peers_.Clear();
  // The post carries no data. From it the test expects the history command, an emptied list, the
  // tip back in place and a hidden window.
  PostCopyToThread(0, window_->WorkerThreadId(), 0x8420, nullptr);
  Received sent;
  ASSERT_TRUE(WaitCommand(kMsgTaskResumeHistory, &sent));
  EXPECT_TRUE(WaitCount(0));
  EXPECT_EQ(window_->List()->GetCount(), 1);
  EXPECT_TRUE(PumpUntil([&] { return window_->TipLabel()->IsOwnVisible(); }));
  EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindowVisible(hwnd); }));
}

}  // namespace
