// The GTK user prompts as a desktop shows them: real dialogs under openbox, answered through
// X input from outside the toolkit and closed through the window manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "ui/backend/user_prompt_gtk.h"
#include "ui/display/display.h"
#include "ui/tests/drawn/x_input.h"
#include "ui/tests/drawn/x_window_manager.h"
#include "ui/tests/support/test_window.h"

namespace {

namespace fs = std::filesystem;
using Window = XWindowManager::Window;

// Work done on a thread of its own: a question asked, as any thread of the program may ask,
// or a person's actions while the test's thread is the one asking.
template <typename T>
class OnThread {
 public:
  explicit OnThread(std::function<T()> work) : thread_([this, work] { result_.set_value(work()); }) {}
  ~OnThread() {
    if (!thread_.joinable()) return;
    if (future_.wait_for(XWindowManager::kLimit) != std::future_status::ready) {
      // The thread is stuck in a prompt that never answers; the process cannot end cleanly.
      std::fprintf(stderr, "a prompt never answered\n");
      std::_Exit(1);
    }
    thread_.join();
  }
  // The result, waiting for it (bounded); nullopt when none came.
  std::optional<T> Result() {
    if (future_.wait_for(XWindowManager::kLimit) != std::future_status::ready) return std::nullopt;
    thread_.join();
    return future_.get();
  }

 private:
  std::promise<T> result_;
  std::future<T> future_ = result_.get_future();
  std::thread thread_;
};

// The three ways a person closes a dialog without answering it.
enum class CloseBy { Escape, AltF4, TitleBarButton };

std::string Name(const testing::TestParamInfo<CloseBy>& info) {
  switch (info.param) {
    case CloseBy::Escape: return "Escape";
    case CloseBy::AltF4: return "AltF4";
    case CloseBy::TitleBarButton: return "TitleBarButton";
  }
  return "";
}

class UserPromptDrawnTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder_template[] = "/tmp/quil-prompt-XXXXXX";
    folder_ = mkdtemp(folder_template);
    // The choosers' recent files, bookmarks and settings stay in the test's folder and memory:
    // a location mode remembered from an earlier run would turn Ctrl+L into a toggle.
    for (const char* sub : {"data", "config", "cache"}) fs::create_directories(folder_ / sub);
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The person's folders as the desktop names them: music and downloads under names of
    // their own, no pictures folder.
    std::ofstream(folder_ / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                                          << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  void SetUp() override {
    ASSERT_TRUE(wm_.Running()) << wm_.Why();
    ASSERT_TRUE(ui::Display().IsDrawn());
    prompt_ = ui::CreateGtkUserPrompt();
    ASSERT_NE(prompt_, nullptr);
  }

  // The dialog with this title once it shows and has the keyboard; 0 when it did not.
  Window Shown(const std::string& title) {
    const Window window = wm_.WaitForTitle(title);
    return window && wm_.WaitForFocus(window) ? window : 0;
  }

  // Once the chooser has handled what was typed, as a person's pause before Enter gives it: the
  // location field checks its text on a timer of its own (150 ms) and drops an Enter that
  // comes sooner. Each ping's answer shows the toolkit handled every event before it.
  bool Settled(Window chooser) {
    if (!wm_.Ping(chooser)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return wm_.Ping(chooser);
  }

  bool Gone(Window window) {
    return wm_.WaitUntil([&] { return !wm_.IsManaged(window); });
  }

  void CloseWithoutAnswer(Window window, CloseBy how) {
    switch (how) {
      case CloseBy::Escape: PressKeys("Escape"); break;
      case CloseBy::AltF4: PressKeys("alt+F4"); break;
      case CloseBy::TitleBarButton: wm_.Close(window); break;
    }
  }

  static fs::path Make(const std::string& name) {
    const fs::path path = folder_ / name;
    if (path.has_extension()) {
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    } else {
      fs::create_directories(path);
    }
    return path;
  }

  static plat::FolderDialogRequest FolderRequest(plat::HWND owner = nullptr) {
    plat::FolderDialogRequest request;
    request.owner = owner;
    request.title = L"请选择目录";
    request.initial_folder = plat::Utf8ToWide(Make("Start").string());
    return request;
  }

  static plat::FileDialogRequest FileRequest(const wchar_t* title) {
    plat::FileDialogRequest request;
    request.title = title;
    request.filters = {{L"Android安装包(*.apk)", L"*.apk"}, {L"所有文件", L"*.*"}};
    request.initial_folder = plat::Utf8ToWide(Make("Start").string());
    return request;
  }

  static fs::path folder_;
  XWindowManager wm_;
  std::unique_ptr<plat::UserPrompt> prompt_;
};

fs::path UserPromptDrawnTest::folder_;

// Ctrl+L, a path and Enter: the folder chooser answers the folder, the open chooser the file,
// whatever folder they showed first. (One chooser per process: Ctrl+L toggles the location
// field, which the toolkit remembers open for the next chooser.)
TEST_F(UserPromptDrawnTest, AFolderPathTypedIntoTheFolderChooserIsItsAnswer) {
  const fs::path folder = Make("Picked_Folder-1");
  OnThread<std::wstring> asked([&] { return prompt_->BrowseForFolder(FolderRequest()); });
  const Window chooser = Shown("请选择目录");
  ASSERT_NE(chooser, 0u);
  PressKeys("ctrl+l");
  TypeKeys(folder.string());
  ASSERT_TRUE(Settled(chooser));
  TypeKeys("\n");
  EXPECT_EQ(asked.Result(), plat::Utf8ToWide(folder.string()));
  EXPECT_TRUE(Gone(chooser));
}

// Asked without a folder, the folder chooser opens on the home folder (never on "Recent",
// where nothing can be chosen), then on the folder chosen last: Enter chooses it at once.
TEST_F(UserPromptDrawnTest, AFolderChooserWithoutAFolderOpensOnHomeThenOnTheLastChosen) {
  plat::FolderDialogRequest request = FolderRequest();
  request.initial_folder.clear();
  for (const fs::path& expected : {folder_, folder_}) {
    OnThread<std::wstring> asked([&] { return prompt_->BrowseForFolder(request); });
    const Window chooser = Shown("请选择目录");
    ASSERT_NE(chooser, 0u);
    ASSERT_TRUE(Settled(chooser));
    TypeKeys("\n");
    EXPECT_EQ(asked.Result(), plat::Utf8ToWide(expected.string()));
    EXPECT_TRUE(Gone(chooser));
  }
}

struct StartCase {
  const char* name;
  plat::FileFilter filter;
  const char* folder;  // under the home folder
};

class UserPromptStartTest : public UserPromptDrawnTest, public testing::WithParamInterface<StartCase> {};

// An open chooser asked without a title and a folder is titled as the desktop's own and opens on
// the person's folder for what it chooses (the home folder when the desktop names none): a
// name typed there is the file in that folder.
TEST_P(UserPromptStartTest, AnOpenChooserWithoutAFolderOpensOnThePersonsFolderForIt) {
  const fs::path file = Make(std::string(GetParam().folder) + "/Pick_1" +
                             plat::WideToUtf8(GetParam().filter.pattern.substr(1, GetParam().filter.pattern.find(L';') - 1)));
  plat::FileDialogRequest request;
  request.filters = {GetParam().filter};
  OnThread<std::vector<std::wstring>> asked([&] { return prompt_->GetOpenFileNames(request); });
  const Window chooser = Shown("打开");
  ASSERT_NE(chooser, 0u);
  PressKeys("ctrl+l");
  TypeKeys(file.filename().string());
  ASSERT_TRUE(Settled(chooser));
  TypeKeys("\n");
  EXPECT_EQ(asked.Result(), std::vector<std::wstring>{plat::Utf8ToWide(file.lexically_normal().string())});
  EXPECT_TRUE(Gone(chooser));
}

INSTANTIATE_TEST_SUITE_P(ByKind, UserPromptStartTest,
                         testing::Values(StartCase{"Music", {L"音乐", L"*.mp3;*.wma"}, "Musik"},
                                         StartCase{"Package", {L"Android安装包(*.apk)", L"*.apk"}, "Fetched"},
                                         StartCase{"Pictures", {L"图片", L"*.jpg;*.png"}, "."}),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(UserPromptDrawnTest, AFilePathTypedIntoTheOpenChooserIsItsAnswer) {
  const fs::path file = Make("Picked_App-2.apk");
  OnThread<std::vector<std::wstring>> asked([&] { return prompt_->GetOpenFileNames(FileRequest(L"选择安装包")); });
  const Window chooser = Shown("选择安装包");
  ASSERT_NE(chooser, 0u);
  PressKeys("ctrl+l");
  TypeKeys(file.string());
  ASSERT_TRUE(Settled(chooser));
  TypeKeys("\n");
  EXPECT_EQ(asked.Result(), std::vector<std::wstring>{plat::Utf8ToWide(file.string())});
  EXPECT_TRUE(Gone(chooser));
}

// The save chooser proposes the request's name in its folder; the name typed over it is
// answered in that folder.
TEST_F(UserPromptDrawnTest, TheSaveChooserAnswersTheTypedNameInItsFolder) {
  const fs::path folder = Make("Export_To");
  OnThread<std::wstring> asked([&] {
    plat::FileDialogRequest request = FileRequest(L"保存截图");
    request.initial_folder = plat::Utf8ToWide(folder.string());
    request.file_name = L"截图.png";
    request.overwrite_prompt = true;
    return prompt_->GetSaveFileName(request);
  });
  const Window chooser = Shown("保存截图");
  ASSERT_NE(chooser, 0u);
  PressKeys("ctrl+a");
  TypeKeys("Shot_2.png");
  ASSERT_TRUE(Settled(chooser));
  TypeKeys("\n");
  EXPECT_EQ(asked.Result(), plat::Utf8ToWide((folder / "Shot_2.png").string()));
  EXPECT_TRUE(Gone(chooser));
}

// Enter on a message box is its default button's answer.
TEST_F(UserPromptDrawnTest, EnterOnAMessageBoxAnswersItsDefaultButton) {
  struct Case {
    plat::UINT type;
    int answer;
  };
  const Case cases[] = {
      {plat::MB_OK | plat::MB_ICONINFORMATION, plat::IDOK},
      {plat::MB_YESNO | plat::MB_ICONQUESTION, plat::IDYES},
      {plat::MB_YESNO | plat::MB_DEFBUTTON2, plat::IDNO},
      {plat::MB_OKCANCEL | plat::MB_ICONWARNING, plat::IDOK},
      {plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON3, plat::IDCANCEL},
      {plat::MB_RETRYCANCEL | plat::MB_ICONERROR, plat::IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    OnThread<int> asked([&] { return prompt_->MessageBox(nullptr, L"安装失败，是否重试？", L"提示", c.type); });
    const Window box = Shown("提示");
    ASSERT_NE(box, 0u);
    PressKeys("Return");
    EXPECT_EQ(asked.Result(), c.answer);
    EXPECT_TRUE(Gone(box));
  }
}

class UserPromptClosedTest : public UserPromptDrawnTest, public testing::WithParamInterface<CloseBy> {};

// Closed by the person without an answer, each prompt declines (the answer that changes
// nothing), and the next one shows and answers as before.
TEST_P(UserPromptClosedTest, EveryPromptClosedWithoutAnAnswerDeclines) {
  {
    OnThread<std::wstring> asked([&] { return prompt_->BrowseForFolder(FolderRequest()); });
    const Window chooser = Shown("请选择目录");
    ASSERT_NE(chooser, 0u);
    CloseWithoutAnswer(chooser, GetParam());
    EXPECT_EQ(asked.Result(), std::wstring());
    EXPECT_TRUE(Gone(chooser));
  }
  {
    OnThread<std::vector<std::wstring>> asked([&] { return prompt_->GetOpenFileNames(FileRequest(L"选择安装包")); });
    const Window chooser = Shown("选择安装包");
    ASSERT_NE(chooser, 0u);
    CloseWithoutAnswer(chooser, GetParam());
    EXPECT_EQ(asked.Result(), std::vector<std::wstring>());
    EXPECT_TRUE(Gone(chooser));
  }
  {
    OnThread<std::wstring> asked([&] { return prompt_->GetSaveFileName(FileRequest(L"保存截图")); });
    const Window chooser = Shown("保存截图");
    ASSERT_NE(chooser, 0u);
    CloseWithoutAnswer(chooser, GetParam());
    EXPECT_EQ(asked.Result(), std::wstring());
    EXPECT_TRUE(Gone(chooser));
  }
  for (const auto& [type, declined] : {std::pair{plat::MB_YESNO, plat::IDNO}, std::pair{plat::MB_OKCANCEL, plat::IDCANCEL}}) {
    OnThread<int> asked([&] { return prompt_->MessageBox(nullptr, L"是否继续？", L"提示", type); });
    const Window box = Shown("提示");
    ASSERT_NE(box, 0u);
    CloseWithoutAnswer(box, GetParam());
    EXPECT_EQ(asked.Result(), declined);
    EXPECT_TRUE(Gone(box));
  }
}

INSTANTIATE_TEST_SUITE_P(ByPerson, UserPromptClosedTest,
                         testing::Values(CloseBy::Escape, CloseBy::AltF4, CloseBy::TitleBarButton), Name);

// A prompt for a window stays above it and modal for it, and the window's own thread, asking,
// still answers what other threads send to the window.
TEST_F(UserPromptDrawnTest, APromptIsModalForItsWindowWhoseThreadKeepsAnswering) {
  TestWindow owner(LR"(<Window><Control bkcolor="#FF2D8CF0"/></Window>)");
  ASSERT_NE(owner.Open(400, 300), nullptr);
  owner.ShowWindow(true);
  const Window owner_window = Shown("test");
  ASSERT_NE(owner_window, 0u);

  OnThread<bool> person([&] {
    const Window box = Shown("提示");
    if (!box) return false;
    EXPECT_EQ(wm_.TransientFor(box), owner_window);
    EXPECT_TRUE(wm_.IsModal(box));
    plat::DWORD_PTR answer = 0;
    EXPECT_NE(plat::SendMessageTimeout(owner.GetHWND(), plat::WM_NULL, 0, 0, plat::SMTO_NORMAL, 60000, &answer), 0)
        << "the asking thread did not answer its window";
    PressKeys("Return");
    return Gone(box);
  });
  EXPECT_EQ(prompt_->MessageBox(owner.GetHWND(), L"是否继续？", L"提示", plat::MB_YESNO), plat::IDYES);
  EXPECT_EQ(person.Result(), true);

  OnThread<std::wstring> asked([&] { return prompt_->BrowseForFolder(FolderRequest(owner.GetHWND())); });
  const Window chooser = Shown("请选择目录");
  ASSERT_NE(chooser, 0u);
  EXPECT_EQ(wm_.TransientFor(chooser), owner_window);
  EXPECT_TRUE(wm_.IsModal(chooser));
  PressKeys("Escape");
  EXPECT_EQ(asked.Result(), std::wstring());
  plat::DestroyWindow(owner.GetHWND());
}

// A chooser whose window goes away goes with it, and its question declines.
TEST_F(UserPromptDrawnTest, AChooserGoesWithItsWindow) {
  TestWindow owner(LR"(<Window><Control bkcolor="#FF2D8CF0"/></Window>)");
  ASSERT_NE(owner.Open(400, 300), nullptr);
  owner.ShowWindow(true);
  ASSERT_NE(Shown("test"), 0u);
  OnThread<std::wstring> asked([&] { return prompt_->BrowseForFolder(FolderRequest(owner.GetHWND())); });
  const Window chooser = Shown("请选择目录");
  ASSERT_NE(chooser, 0u);
  plat::DestroyWindow(owner.GetHWND());
  EXPECT_EQ(asked.Result(), std::wstring());
  EXPECT_TRUE(Gone(chooser));
}

}  // namespace
