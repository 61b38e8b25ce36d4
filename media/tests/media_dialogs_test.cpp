// The transfer dialog and the delete dialog against a stand-in for the services program's
// worker window: the requests they send, the answers and progress they show, a disconnect, names
// that cannot travel, and deletes the phone refuses or never answers.
#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "media/dialogs/delete_dialog.h"
#include "media/dialogs/file_mgr_dialog.h"
#include "media/pages/file_manager_base.h"
#include "platform/base/code_page.h"
#include "platform/system/user_prompt.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/window/window.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/shell_defs.h"
#include "ui/base/skin.h"
#include "ui/core/button.h"
#include "ui/core/progress.h"
#include "ui/display/window_frame.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/test_driver.h"

namespace {

// Set while this program's globals are initialised, so the variable is already in the environment
// when the first test opens a window. The constant itself only records whether setenv worked.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// The length is passed along with the pointer, so zero bytes inside the binary fields survive the
// copy into the string.
std::string Bytes(const CTaggedMsgBuilder& message) {
  return std::string(reinterpret_cast<const char*>(message.Data()), message.Size());
}

// Posts the way the dialogs receive their answers: the byte count in the first parameter, a heap
// block in the second. Once the post succeeds the block belongs to the receiving side and must not
// be touched here. If the post fails, nobody else has the pointer, so it is freed on the spot.
void PostCopy(plat::HWND window, plat::UINT code, const std::string& bytes) {
  auto* block = new unsigned char[bytes.size()];
  std::memcpy(block, bytes.data(), bytes.size());
  if (!plat::PostMessage(window, code, bytes.size(), reinterpret_cast<plat::LPARAM>(block))) delete[] block;
}

// Gives back a marker instead of an empty string when the tag is missing, so a test can tell a
// field that was left out from one that was sent empty.
std::string Field(const std::string& message, std::uint32_t tag) {
  CTaggedMsgParser parser(false, static_cast<std::uint32_t>(message.size()), message.data());
  parser.Parse();
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string("<absent>");
}

// Records the message boxes instead of showing them.
class RecordingPrompt : public plat::UserPrompt {
 public:
  int MessageBox(plat::HWND, const std::wstring& text, const std::wstring&, plat::UINT) override {
    // The lock is shared with the tests that read the texts, so a box may be raised on another
    // thread than the one checking it. Answering IDOK at once lets the caller go on without a
    // user.
    std::lock_guard lock(mutex);
    texts.push_back(text);
    return plat::IDOK;
  }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest&) override { return {}; }
  std::wstring GetSaveFileName(const plat::FileDialogRequest&) override { return {}; }
  std::wstring BrowseForFolder(const plat::FolderDialogRequest&) override { return {}; }
  std::mutex mutex;
  std::vector<std::wstring> texts;
};

// Holds what both dialogs need around them: a skin, a prompt that never blocks, and a window that
// receives the requests. Requests are kept in order of arrival and pile up over the whole test, so
// a test that runs several rounds has to compare against a count taken before each one.
class MediaDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    plat::SetUserPrompt(&prompt_);
    // The window takes the class and title of the real worker window, so that a lookup by those
    // names ends up here.
    services_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                                [this](plat::DWORD code, const std::string& bytes) {
                                                  {
                                                    // The lock covers only the recording and is released
                                                    // before the answer is made. The mutex is not
                                                    // recursive, so an answer that called Sent() with it
                                                    // still held would hang.
                                                    std::lock_guard lock(sent_lock_);
                                                    sent_.emplace_back(code, bytes);
                                                  }
                                                  // Read without a lock, so answer_ has to be in place
                                                  // before a dialog sends its first request.
                                                  if (answer_) answer_(code, bytes);
                                                  // The sender gets the same result whether or not an
                                                  // answer follows, so a lost answer looks like a
                                                  // request that was accepted.
                                                  return plat::LRESULT{1};
                                                });
  }
  void TearDown() override {
    // Must go first: its callback uses sent_lock_ and sent_, which are declared after services_
    // and would otherwise be destroyed while the window can still call it.
    services_.reset();
    // The registered prompt is a member of this fixture, so the pointer has to be withdrawn before
    // the fixture is gone.
    plat::SetUserPrompt(nullptr);
  }
  // Hands out copies in the order the requests came, so the caller can look through them without
  // the lock while further requests arrive.
  std::vector<std::string> Sent(plat::DWORD code) {
    std::lock_guard lock(sent_lock_);
    std::vector<std::string> matching;
    for (const auto& [sent_code, bytes] : sent_) {
      if (sent_code == code) matching.push_back(bytes);
    }
    return matching;
  }
  // For dialogs whose window lives on the test's own thread: posted messages reach them only while
  // this thread pumps, so the pumping is repeated before each look at the condition. A plain
  // WaitUntil would wait without the dialog ever moving.
  bool Pump(const std::function<bool()>& condition) {
    return WaitUntil([&] {
      ui::testing::PumpMessages();
      return condition();
    });
  }

  ScopedUserFolders env_;
  RecordingPrompt prompt_;
  // Left empty, requests are recorded and nothing comes back; the transfer tests post their
  // answers themselves.
  std::function<void(plat::DWORD, const std::string&)> answer_;
  std::unique_ptr<WindowStandIn> services_;
  std::mutex sent_lock_;
  std::vector<std::pair<plat::DWORD, std::string>> sent_;
};

// --- The transfer dialog ----------------------------------------------------------------------

class TransferDialogTest : public MediaDialogTest {
 protected:
  void TearDown() override {
    // The pointer stays set after the dialog has deleted itself, so the window handle decides
    // whether there is still something to destroy. The destruction is pumped through before the
    // base class takes away the prompt and the worker window.
    if (dialog_ && plat::IsWindow(hwnd_)) plat::DestroyWindow(hwnd_);
    ui::testing::PumpMessages();
    MediaDialogTest::TearDown();
  }
  void Open(const std::list<std::wstring>& files, const std::wstring& folder) {
    dialog_ = new CFileMgrDialog;
    hwnd_ = dialog_->CreateForFiles(nullptr, files, folder);
    // A failed assertion leaves only Open, not the test that called it.
    ASSERT_NE(hwnd_, nullptr);
  }
  // The lookup is not checked for null, so the name has to be one that exists in the dialog's
  // skin.
  std::wstring Text(const wchar_t* name) { return dialog_->PaintManager().FindControl(name)->GetText(); }
  ui::CControlUI* Find(const wchar_t* name) { return dialog_->PaintManager().FindControl(name); }
  int Progress() { return static_cast<ui::CProgressUI*>(Find(L"prog_fileio"))->GetValue(); }
  // Builds the closing answer of a transfer. An empty path leaves the local path field out
  // altogether. The import tests use the same bytes and post them under kMsgImportFiles.
  std::string ExportAnswer(std::uint32_t count, const std::string& path) {
    CTaggedMsgBuilder reply;
    reply.Begin(kCmdExportFiles);
    if (!path.empty()) reply.AddText(kTagLocalPath, path);
    AddUInt32Field(&reply, kTagCount, count);
    return Bytes(reply);
  }

  CFileMgrDialog* dialog_ = nullptr;  // deletes itself with its window
  plat::HWND hwnd_ = nullptr;
};

TEST_F(TransferDialogTest, ResultTextsByCode) {
  struct Case {
    int code;
    int count;
    bool is_export;
    const wchar_t* text;
    int too_large = 0;
  };
  // The verb follows is_export and not the code: the kTransferImportCamera row passes true and
  // expects 导出. A code without a noun of its own, such as 9, ends after the number. A count of 0
  // reads as a failure, and files that were too large are added after either outcome: count 1 with
  // 1 too large names both, count 0 with 2 too large gives the failure and its reason.
  const Case cases[] = {
      {kTransferExportCamera, 3, true, L"导出结束：成功导出3张相片"},
      {kTransferExportPictures, 1, true, L"导出结束：成功导出1张图片"},
      {kTransferExportVideo, 2, true, L"导出结束：成功导出2段视频"},
      {kTransferImportCamera, 1, true, L"导出结束：成功导出1张相片"},
      {kTransferImportMusic, 2, false, L"导入结束：成功导入2首音乐"},
      {kTransferExportMusic, 0, true, L"导出失败"},
      {kTransferImportVideo, 0, false, L"导入失败"},
      {9, 4, true, L"导出结束：成功导出4"},
      {kTransferExportVideo, 1, true, L"导出结束：成功导出1段视频，1个文件达到2GB，无法导出", 1},
      {kTransferExportVideo, 0, true, L"导出失败：2个文件达到2GB，无法导出", 2},
      {kTransferImportVideo, 0, false, L"导入失败：1个文件达到2GB，无法导入", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CFileMgrDialog::ResultText(c.code, c.count, c.is_export, c.too_large), c.text) << c.code;
  }
}

TEST_F(TransferDialogTest, AnExportSendsItsListShowsProgressAndTheResult) {
  Open({L"/sdcard/Music/a.mp3", L"/sdcard/Music/歌.mp3"}, plat::Utf8ToWide(env_ / "out/"));
  dialog_->StartExport(kTransferExportMusic);
  EXPECT_EQ(Text(L"lbl_title"), L"音乐导出");
  EXPECT_EQ(Text(L"lbl_dotip"), L"音乐导出中");
  EXPECT_FALSE(Find(L"btn_ok")->IsEnabled());
  // Checked without pumping: the request has to be out by the time StartExport returns.
  ASSERT_EQ(Sent(kMsgExportFiles).size(), 1u);
  const std::string request = Sent(kMsgExportFiles).front();
  // Each path is followed by the separator, the last one included.
  EXPECT_EQ(Field(request, kTagPathList), "/sdcard/Music/a.mp3;/sdcard/Music/歌.mp3;");
  EXPECT_EQ(Field(request, kTagLocalPath), env_ / "out/");
  // The file count travels as four bytes, highest first. Should the field be missing, the marker
  // text from Field is long enough to be read here and simply fails the comparison.
  EXPECT_EQ(ReadUInt32BE(reinterpret_cast<const unsigned char*>(Field(request, kTagNumber).data())), 2u);

  // Progress comes as decimal text in a block of 128 bytes, filled up with zeros. The bar takes
  // the whole part only: 55.500000 shows as 55, not 56.
  std::string progress = "55.500000";
  progress.resize(128, '\0');
  PostCopy(hwnd_, kMsgTransferProgress, progress);
  ASSERT_TRUE(Pump([&] { return Progress() == 55; }));

  PostCopy(hwnd_, kMsgExportFiles, ExportAnswer(2, env_ / "out/a.mp3"));
  ASSERT_TRUE(Pump([&] { return Text(L"lbl_dotip") == L"导出结束：成功导出2首音乐"; }));
  // The last progress reported was 55, so it is the answer that fills the bar, not a further
  // progress message.
  EXPECT_EQ(Progress(), 100);
  EXPECT_TRUE(Find(L"btn_ok")->IsEnabled());
  EXPECT_TRUE(Find(L"btn_openfile")->IsOwnVisible());
}

// The desktop names the dialog by its caption; FindWindow still finds it by its own name.
TEST_F(TransferDialogTest, TheDesktopNamesTheDialogByItsCaption) {
  Open({L"/sdcard/Music/a.mp3"}, plat::Utf8ToWide(env_ / "out/"));
  dialog_->StartImport(kTransferImportVideo);
  ui::ShowWindow(hwnd_, plat::SW_SHOWNORMAL);
  EXPECT_EQ(ui::GetDesktopTitle(hwnd_), L"视频导入");
  EXPECT_EQ(plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle), hwnd_);
}

TEST_F(TransferDialogTest, TheOpenButtonHandsTheExportFolderToTheDesktop) {
  // A stand-in for the desktop's opener records what it was given.
  const std::string bin = env_ / "bin";
  std::filesystem::create_directories(bin);
  const std::string opened = env_ / "opened.txt";
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // it is made executable and run.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$@\" > '" << opened << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  // Put in front of the existing path, so that the script is found before an opener installed on
  // the machine.
  env_.Set("PATH", bin + ":" + std::getenv("PATH"));
  std::filesystem::create_directories(env_ / "out");
  Open({L"/sdcard/DCIM/a.jpg"}, plat::Utf8ToWide(env_ / "out/"));
  dialog_->StartExport(kTransferExportCamera);
  PostCopy(hwnd_, kMsgExportFiles, ExportAnswer(1, env_ / "out/a.jpg"));
  ASSERT_TRUE(Pump([&] { return Find(L"btn_ok")->IsEnabled(); }));
  ASSERT_TRUE(Find(L"btn_openfile")->Activate());
  // The export went to "out/" and the answer named a file in it, yet the opener is to get the
  // folder without its trailing slash; the newline comes from echo. The script runs as a process
  // of its own, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return ReadFileText(opened) == env_ / "out" + "\n"; })) << ReadFileText(opened);
}

TEST_F(TransferDialogTest, ADisconnectEndsTheTransferAsFailedAndAsksForACancel) {
  struct Case {
    bool is_export;
    const wchar_t* text;
  };
  for (const Case c : {Case{true, L"导出失败"}, Case{false, L"导入失败"}}) {
    Open({L"/x/a.mp3"}, c.is_export ? plat::Utf8ToWide(env_ / "out/") : L"");
    if (c.is_export) {
      dialog_->StartExport(kTransferExportMusic);
    } else {
      dialog_->StartImport(kTransferImportMusic);
    }
    // The recorded requests are not cleared between the rounds, so the second round already finds
    // the first one's cancel.
    const std::size_t cancels = Sent(kMsgCancelTransfer).size();
    ASSERT_TRUE(plat::PostMessage(hwnd_, kMsgFrameDeviceGone, 0, 0));
    ASSERT_TRUE(Pump([&] { return Text(L"lbl_dotip") == c.text; }));
    EXPECT_EQ(Sent(kMsgCancelTransfer).size(), cancels + 1);
    // A late answer does not turn the failure into a success.
    PostCopy(hwnd_, c.is_export ? kMsgExportFiles : kMsgImportFiles, ExportAnswer(1, ""));
    ui::testing::PumpMessages();
    EXPECT_EQ(Text(L"lbl_dotip"), c.text);
    // The window is destroyed and its messages are pumped before the next round opens a dialog, as
    // the members hold only one at a time.
    plat::DestroyWindow(hwnd_);
    ui::testing::PumpMessages();
  }
  // The last dialog has deleted itself, so the pointer is dropped before TearDown looks at it.
  dialog_ = nullptr;
}

TEST_F(TransferDialogTest, AnyCloseOfARunningTransferAsksForTheCancelAndWaitsUntilItStopped) {
  struct Case {
    const char* name;
    std::function<void(plat::HWND)> close;
  };
  // Two of the ways in are posted messages and act only once the loop below pumps; the button acts
  // through its control. They must all end in the same single cancel.
  const Case cases[] = {
      {"desktop", [](plat::HWND hwnd) { plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0); }},
      {"escape", [](plat::HWND hwnd) { plat::PostMessage(hwnd, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); }},
      {"close button", [this](plat::HWND) { ASSERT_TRUE(Find(L"btn_close")->Activate()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({L"/x/a.mp3", L"/x/b.mp3"}, L"");
    dialog_->StartImport(kTransferImportMusic);
    const std::size_t cancels = Sent(kMsgCancelTransfer).size();
    c.close(hwnd_);
    // Waits for exactly one more cancel than before the round. Since the count can only grow, a
    // second cancel sent in the same go would make this time out.
    ASSERT_TRUE(Pump([&] { return Sent(kMsgCancelTransfer).size() == cancels + 1; }));
    // Closed again while the services stop: still one cancel, still there.
    plat::PostMessage(hwnd_, plat::WM_CLOSE, 0, 0);
    ui::testing::PumpMessages();
    EXPECT_TRUE(plat::IsWindow(hwnd_));
    EXPECT_EQ(Sent(kMsgCancelTransfer).size(), cancels + 1);
    // The services answer once the transfer stopped: then the dialog goes.
    PostCopy(hwnd_, kMsgImportFiles, ExportAnswer(1, ""));
    ASSERT_TRUE(Pump([&] { return !plat::IsWindow(hwnd_); }));
  }
  dialog_ = nullptr;
}

TEST_F(TransferDialogTest, ANameWithTheListSeparatorIsRefusedAndNamed) {
  Open({L"/sdcard/Music/a;b.mp3", L"/sdcard/Music/ok.mp3"}, plat::Utf8ToWide(env_ / "out/"));
  dialog_->StartExport(kTransferExportMusic);
  // The list is split at semicolons, so "a;b.mp3" would arrive as two paths, "a" and "b.mp3". The
  // name is held back and the other file still goes.
  ASSERT_EQ(Sent(kMsgExportFiles).size(), 1u);
  EXPECT_EQ(Field(Sent(kMsgExportFiles).front(), kTagPathList), "/sdcard/Music/ok.mp3;");
  std::lock_guard lock(prompt_.mutex);
  ASSERT_EQ(prompt_.texts.size(), 1u);
  // The box has to give the full path, so the user can tell which file was left behind.
  EXPECT_NE(prompt_.texts.front().find(L"/sdcard/Music/a;b.mp3"), std::wstring::npos);
}

TEST_F(TransferDialogTest, AnImportOfOnlyRefusedNamesFailsWithoutARequest) {
  Open({plat::Utf8ToWide(env_ / "x;y.mp3")}, L"");
  dialog_->StartImport(kTransferImportMusic);
  // With nothing left to send no answer can come, so the failure has to show at once, without any
  // pumping.
  EXPECT_EQ(Text(L"lbl_dotip"), L"导入失败");
  EXPECT_TRUE(Sent(kMsgImportFiles).empty());
}

// --- The delete dialog ------------------------------------------------------------------------

// A page that records what the dialog tells it.
class RecordingPage : public CFileManagerBase {
 public:
  void Init(IMediaPageHost*, MediaStore*) override {}
  void Reset(bool) override {}
  void Fill() override {}
  void OnLoadDone() override {}
  void OnLoadFailed() override {}
  void Clear() override {}
  void SetMode(int) override {}
  bool Notify(ui::TNotifyUI&) override { return false; }
  int OnTransferDone(int) override { return 0; }
  void OnDeleteDone(const std::list<std::wstring>& deleted) override {
    told = true;
    // The parameter hides the member of the same name, so the member needs the explicit this.
    this->deleted = deleted;
  }
  // Kept apart from the list, because the dialog may report an empty list: told with nothing
  // deleted differs from not being told.
  bool told = false;
  std::list<std::wstring> deleted;
};

// The dialog runs on the test's thread until it closes, so clicks and checks come from a second
// thread, and the phone's side is played by answer_ whenever a request arrives. After Run returns,
// the page and the requests can be checked without waiting.
class DeleteDialogTest : public MediaDialogTest {
 protected:
  // How the phone answers each path: deleted, refused, never answered, deleted with the answer
  // held until the next file's request has gone out, or until the test releases it.
  enum class Fate { Deleted, Refused, Lost, Late, Held };

  void SetUp() override {
    MediaDialogTest::SetUp();
    answer_ = [this](plat::DWORD code, const std::string& command) {
      if (code != kMsgDeleteFiles) return;
      const auto request = Poco::JSON::Parser().parse(command).extract<Poco::JSON::Object::Ptr>();
      // Only the first path is read, which is enough as long as the dialog puts a single file in
      // each request.
      const std::string path = request->getArray("path")->getElement<std::string>(0);
      const Fate fate = fates_.count(path) ? fates_.at(path) : Fate::Deleted;
      // An answer held back goes out once the next request came.
      const std::string late = std::exchange(late_, std::string());
      // Posted ahead of this request's own answer, and also when this one gets none. With a late
      // and b lost, a's answer is therefore the only one to arrive while the dialog waits for b.
      // The exchange emptied late_, so it goes out once.
      if (!late.empty()) PostCopy(plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle), kMsgDeleteFiles, late);
      if (fate == Fate::Lost) return;
      // The answer as the services write it: the deleted paths, their count, "0" only when all
      // of the request's files went, and the command answered.
      const bool deleted = fate != Fate::Refused;
      CTaggedMsgBuilder reply;
      reply.Begin(kCmdDeleteFiles);
      // The same text goes out for a refused file too; the refusal shows in the count of 0, the
      // failed result and the missing path list.
      reply.AddText(kTagReplyText, R"({"result":0})");
      if (deleted) reply.AddText(kTagPathList, path);
      AddUInt32Field(&reply, kTagCount, deleted ? 1 : 0);
      reply.AddText(kTagResult, deleted ? kResultOk : kResultFailed);
      // For a refused file this is the only field that still names the path, and thus the one by
      // which the answer can be matched to its request.
      reply.AddText(kTagEcho, command);
      if (fate == Fate::Late || fate == Fate::Held) {
        (fate == Fate::Late ? late_ : held_) = Bytes(reply);
        return;
      }
      PostCopy(plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle), kMsgDeleteFiles, Bytes(reply));
    };
  }

  // The dialog's paint manager, once its window exists (another thread's window).
  static ui::CPaintManagerUI* DialogManager() {
    const plat::HWND hwnd = plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle);
    if (!hwnd) return nullptr;
    // No object here means that the window exists but nothing is attached to it yet. Callers poll
    // through both stages, and must not keep the result beyond the life of the dialog.
    auto* window = reinterpret_cast<ui::CWindowWnd*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
    return window ? window->GetPaintManager() : nullptr;
  }
  static std::wstring DialogText(const wchar_t* name) {
    // A missing window, a missing control and an empty text all give an empty string. That suits
    // polling for a text to appear, but an empty result does not prove that the label is there.
    ui::CPaintManagerUI* manager = DialogManager();
    ui::CControlUI* control = manager ? manager->FindControl(name) : nullptr;
    return control ? control->GetText() : L"";
  }

  // Shows the dialog on this thread while driver acts as the user on another.
  void Run(std::list<std::wstring> files, plat::DWORD reply_wait_ms, const std::function<void()>& driver,
           const wchar_t* kind = kDeleteKindAudio) {
    // Started before the dialog, because Show keeps this thread busy until the dialog closes. The
    // thread waits for the window before it lets the driver act.
    std::thread user([&] {
      ASSERT_TRUE(WaitUntil([] { return DialogManager() != nullptr; }));
      driver();
    });
    (new CDeleteDialog(reply_wait_ms))->Show(nullptr, &page_, std::move(files), kind);
    // Joined before returning, since the thread refers to this call's arguments and to whatever
    // the driver captured.
    user.join();
  }

  // The words, the count and the words after it as they show, read as one line: side by side on
  // the same line, with no wider gap than a blank between them.
  static void ExpectOneLine(const std::vector<std::wstring>& parts) {
    constexpr int kWidestGap = 12;
    const plat::HWND hwnd = plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle);
    ui::RECT client;
    ASSERT_TRUE(ui::GetClientRect(hwnd, &client));
    // Takes the boxes of the texts as drawn, not those of the controls, since a label can be wider
    // than its words and would hide a gap or an overlap.
    const auto texts = ui::testing::DrawnTexts(DialogManager(), {client.Width(), client.Height()});
    std::vector<ui::RECT> boxes;
    for (const std::wstring& part : parts) {
      const auto drawn =
          std::find_if(texts.begin(), texts.end(), [&](const ui::DrawnText& text) { return text.text == part; });
      ASSERT_NE(drawn, texts.end()) << plat::WideToUtf8(part) << " is not drawn";
      boxes.push_back(drawn->box);
    }
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      const std::string pair = plat::WideToUtf8(parts[i - 1] + L"|" + parts[i]);
      // If one part ends at 100, the next has to start between 100 and 112: further left they
      // overlap, further right the line falls apart.
      EXPECT_GE(boxes[i].left, boxes[i - 1].right) << pair;
      EXPECT_LE(boxes[i].left - boxes[i - 1].right, kWidestGap) << pair;
      // On the words' line: digits are shorter than the words' glyphs.
      const int middle = (boxes[i].top + boxes[i].bottom) / 2;
      // With the first words drawn from 40 to 60, digits from 46 to 58 have their middle at 52 and
      // pass; digits from 58 to 70 have it at 64 and count as another line.
      EXPECT_TRUE(middle > boxes[0].top && middle < boxes[0].bottom) << pair;
    }
  }

  static void Confirm() {
    // The click is repeated until it is taken, so this may be called before the dialog's window
    // exists.
    ASSERT_TRUE(WaitUntil([] { return DialogManager() && ui::testing::Click(*DialogManager(), L"btn_confirm"); }));
  }

  std::map<std::string, Fate> fates_;
  std::string late_;
  std::string held_;
  RecordingPage page_;
};

TEST_F(DeleteDialogTest, OneRequestPerFileWithThePathAsAJsonString) {
  const std::list<std::wstring> files{L"/sdcard/Music/a.mp3", L"/sdcard/Music/say \"hi\".mp3", L"/sdcard/Music/b.mp3"};
  Run(files, CDeleteDialog::kReplyWaitMs, [] {
    EXPECT_TRUE(WaitUntil([] { return DialogText(L"label_num") == L"3"; }));
    EXPECT_EQ(DialogText(L"label_num_right"), L"首音乐");
    Confirm();
  });
  EXPECT_TRUE(page_.told);
  EXPECT_EQ(page_.deleted, files);
  std::vector<std::string> paths;
  for (const std::string& command : Sent(kMsgDeleteFiles)) {
    // Parsing is part of the check: the quotes in say "hi".mp3 would end the string early if the
    // path were put into the request unescaped.
    const auto request = Poco::JSON::Parser().parse(command).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(request->getValue<std::string>("cmd"), "delfile");
    EXPECT_EQ(request->getValue<std::string>("type"), "audio");
    paths.push_back(request->getArray("path")->getElement<std::string>(0));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/sdcard/Music/a.mp3", "/sdcard/Music/say \"hi\".mp3", "/sdcard/Music/b.mp3"}));
}

TEST_F(DeleteDialogTest, FilesThePhoneKeptOrNeverAnsweredForAreNotCountedAndAreNamed) {
  fates_["/sdcard/Music/kept.mp3"] = Fate::Refused;
  fates_["/sdcard/Music/silent.mp3"] = Fate::Lost;
  const std::list<std::wstring> files{L"/sdcard/Music/kept.mp3", L"/sdcard/Music/gone.mp3", L"/sdcard/Music/silent.mp3"};
  // The short wait lets the file that gets no answer run out after 300 ms instead of the dialog's
  // usual time.
  Run(files, 300, [] {
    Confirm();
    ASSERT_TRUE(WaitUntil([] { return DialogText(L"label_refused").find(L"kept.mp3") != std::wstring::npos; }));
    // Not waited for: both names have to appear together, once the last file has been settled.
    EXPECT_NE(DialogText(L"label_refused").find(L"silent.mp3"), std::wstring::npos);
    // The count label changes its meaning at the end: 2 is the number of files that stayed, out of
    // the 3 chosen.
    EXPECT_EQ(DialogText(L"label_num"), L"2");
    ExpectOneLine({L"未能删除的", L"2", L"首音乐"});
    ASSERT_TRUE(ui::testing::Click(*DialogManager(), L"btn_done"));
  });
  EXPECT_EQ(page_.deleted, std::list<std::wstring>{L"/sdcard/Music/gone.mp3"});
}

// Names of more files than the dialog has lines for end in an ellipsis, never cut mid-line.
TEST_F(DeleteDialogTest, ManyFilesThePhoneKeptAreNamedWithinTheDialog) {
  std::list<std::wstring> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(L"/sdcard/Music/一首名字很长很长的歌曲第" + std::to_wstring(i) + L"首.mp3");
    // The fates are looked up by the path as it stands in the request, so the wide name is
    // converted to UTF-8 for the key.
    fates_[plat::WideToUtf8(files.back())] = Fate::Refused;
  }
  Run(files, CDeleteDialog::kReplyWaitMs, [] {
    Confirm();
    ASSERT_TRUE(WaitUntil([] { return !DialogText(L"label_refused").empty(); }));
    ui::RECT client;
    ASSERT_TRUE(ui::GetClientRect(plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle), &client));
    std::string faults;
    // The faults are gathered into one text, so a failing run lists them all and not just the
    // first.
    for (const std::string& fault : ui::testing::LayoutFaults(DialogManager(), {client.Width(), client.Height()})) {
      faults += fault + "\n";
    }
    EXPECT_TRUE(faults.empty()) << faults;
    ASSERT_TRUE(ui::testing::Click(*DialogManager(), L"btn_done"));
  });
  EXPECT_TRUE(page_.deleted.empty());
}

TEST_F(DeleteDialogTest, AnAnswerThatCameTooLateIsNotTakenForTheNextFile) {
  // a's answer ("deleted") comes while b's request waits; b's never comes.
  fates_["/sdcard/Music/a.mp3"] = Fate::Late;
  fates_["/sdcard/Music/b.mp3"] = Fate::Lost;
  // The order of events: a gets no answer for 300 ms and is given up; b's request then sets off
  // a's answer; b itself runs out after its own wait. Taking whatever comes next as b's answer
  // would report b as deleted.
  Run({L"/sdcard/Music/a.mp3", L"/sdcard/Music/b.mp3"}, 300, [] {
    Confirm();
    ASSERT_TRUE(WaitUntil([] { return !DialogText(L"label_refused").empty(); }));
    EXPECT_NE(DialogText(L"label_refused").find(L"b.mp3"), std::wstring::npos);
    ASSERT_TRUE(ui::testing::Click(*DialogManager(), L"btn_done"));
  });
  // b is still on the phone: the page keeps it.
  EXPECT_TRUE(page_.deleted.empty());
}

TEST_F(DeleteDialogTest, AnyCloseWhileDeletingSendsNoMoreWaitsForTheAnswerInFlightAndTellsThePage) {
  struct Case {
    const char* name;
    std::function<void(plat::HWND)> close;
  };
  const Case cases[] = {
      {"desktop", [](plat::HWND hwnd) { plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0); }},
      {"escape", [](plat::HWND hwnd) { plat::PostMessage(hwnd, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page, the held answer and the recorded requests outlive a round, so the first two are
    // reset and the requests are counted from here.
    page_.told = false;
    page_.deleted.clear();
    held_.clear();
    fates_["/sdcard/Music/b.mp3"] = Fate::Held;
    const std::size_t sent = Sent(kMsgDeleteFiles).size();
    Run({L"/sdcard/Music/a.mp3", L"/sdcard/Music/b.mp3", L"/sdcard/Music/c.mp3"}, CDeleteDialog::kReplyWaitMs, [&] {
      Confirm();
      // Files are asked for one at a time, so two new requests mean that a has been answered and b
      // is the one in flight. The full reply wait keeps b from running out while the dialog is
      // being closed.
      ASSERT_TRUE(WaitUntil([&] { return Sent(kMsgDeleteFiles).size() == sent + 2; }));
      const plat::HWND hwnd = plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle);
      c.close(hwnd);
      // b's answer is still on its way: the dialog says it stops and stays for it.
      ASSERT_TRUE(WaitUntil([] { return DialogText(L"label_num_left") == L"正在取消..."; }));
      EXPECT_TRUE(plat::IsWindow(hwnd));
      // The page is told once, at the end, and not when the close is asked for, as b's outcome is
      // still unknown.
      EXPECT_FALSE(page_.told);
      PostCopy(hwnd, kMsgDeleteFiles, held_);
    });
    // c was never asked for; a and b are gone from the phone and from the page.
    EXPECT_EQ(Sent(kMsgDeleteFiles).size(), sent + 2);
    EXPECT_TRUE(page_.told);
    EXPECT_EQ(page_.deleted, (std::list<std::wstring>{L"/sdcard/Music/a.mp3", L"/sdcard/Music/b.mp3"}));
  }
}

TEST_F(DeleteDialogTest, TwelveFilesSizeTheCountLabel) {
  std::list<std::wstring> files;
  for (int i = 0; i < 12; ++i) files.push_back(L"/sdcard/Music/" + std::to_wstring(i) + L".mp3");
  Run(files, CDeleteDialog::kReplyWaitMs, [] {
    ASSERT_TRUE(WaitUntil([] { return DialogText(L"label_num") == L"12"; }));
    ui::CPaintManagerUI* manager = DialogManager();
    {
      // The tree belongs to the dialog's thread, so it is locked while the controls are read from
      // this one. The block ends before the click, leaving the tree free for the dialog when the
      // button acts.
      auto tree = std::unique_lock(manager->TreeMutex());
      EXPECT_EQ(manager->FindControl(L"label_num")->GetFixedWidth(), 28);
      EXPECT_EQ(manager->FindControl(L"label_num_left")->GetPadding().left, 84);
    }
    ASSERT_TRUE(ui::testing::Click(*manager, L"btn_cancel"));
  });
  // Cancelling before the confirmation is not an empty delete: the page hears nothing and no
  // request goes out.
  EXPECT_FALSE(page_.told);
  EXPECT_TRUE(Sent(kMsgDeleteFiles).empty());
}

TEST_F(DeleteDialogTest, TheCountReadsAsOneLineWithTheWordsAroundItForOneToThreeDigits) {
  // One, two and three digits: the label is sized for its number, so the words on both sides have
  // to move along with it.
  for (const int count : {1, 12, 123}) {
    SCOPED_TRACE(count);
    std::list<std::wstring> files;
    for (int i = 0; i < count; ++i) files.push_back(L"/sdcard/DCIM/Camera/" + std::to_wstring(i) + L".jpg");
    Run(
        files, CDeleteDialog::kReplyWaitMs,
        [count] {
          ASSERT_TRUE(WaitUntil([&] { return DialogText(L"label_num") == std::to_wstring(count); }));
          ExpectOneLine({L"确定要删除选中的", std::to_wstring(count), L"张照片"});
          ASSERT_TRUE(ui::testing::Click(*DialogManager(), L"btn_cancel"));
        },
        kDeleteKindCamera);
  }
  EXPECT_TRUE(Sent(kMsgDeleteFiles).empty());
}

TEST_F(DeleteDialogTest, AnEmptyListEndsAtOnceAndThePhoneGoingAwayClosesWithoutTellingThePage) {
  // With no files there is nothing to wait for: confirming ends the dialog, and the page is still
  // told, with an empty list.
  Run({}, CDeleteDialog::kReplyWaitMs, [] { Confirm(); });
  EXPECT_TRUE(page_.told);
  EXPECT_TRUE(page_.deleted.empty());

  // A second page, because page_ has been told already and could not show that this run stays
  // silent.
  RecordingPage other;
  fates_["/sdcard/Music/a.mp3"] = Fate::Lost;
  std::thread user([] {
    Confirm();
    // This text shows that the deleting has begun, so the disconnect arrives while a's request is
    // waiting.
    ASSERT_TRUE(WaitUntil([] { return DialogText(L"label_num_left") == L"正在删除选中的"; }));
    plat::PostMessage(plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle), kMsgFrameDeviceGone, 0, 0);
  });
  (new CDeleteDialog)->Show(nullptr, &other, {L"/sdcard/Music/a.mp3", L"/sdcard/Music/b.mp3"}, kDeleteKindAudio);
  user.join();
  EXPECT_FALSE(other.told);
  // The run with the empty list sent nothing, so the one request is a's; b is not asked for after
  // the phone has gone.
  EXPECT_EQ(Sent(kMsgDeleteFiles).size(), 1u);
}

}  // namespace
