// Tests of the GUI's start-up steps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/tests/support/test_web_server.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/system/user_prompt.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/launch_kind.h"
#include "shell/shell_defs.h"
#include "shell/startup_steps.h"
#include "shell/update_check.h"

namespace fs = std::filesystem;

namespace {

// Each test's own data, registry and runtime folders.
class StartupTest : public ::testing::Test {
 protected:
  // The flag is a global that UpdateFirstRunCounter sets, so a value left by an earlier test would
  // otherwise carry over.
  void SetUp() override {
    g_bStartHidden = 0;
  }
  ScopedUserFolders folder_;
};

TEST(LaunchKindTest, FirstMatchingTestDecides) {
  // The lookup is passed in, so the table needs no files on disk. The second path has a space: the
  // whole line is taken as one path and not split at blanks.
  const auto exists = [](const std::wstring& path) { return path == L"/tmp/x.apk" || path == L"/tmp/a b.apk"; };
  // Order matters in the rows: "pkgname=" alone gives kind 5, but after the path of an .apk that
  // does not exist the kind stays 0. A helper start or a first run also leaves the kind at 0.
  const struct {
    const wchar_t* line;
    int kind;
    bool helper;
    bool first_run;
    const wchar_t* key;
  } cases[] = {
      {L"", 0, false, false, L"wendalapp.111.3?logtype=2"},
      {L"id=1&name=a&url=u&icon=i&size=2&pkname=p", 2, false, false, L"wendalapp.111.5?logtype=2"},
      // "name=" is found inside "pkname=".
      {L"id=1&url=u&icon=i&size=2&pkname=p", 2, false, false, L"wendalapp.111.5?logtype=2"},
      {L"/tmp/x.apk", 3, false, false, L"wendalapp.111.4?logtype=2"},
      {L"/tmp/a b.apk", 3, false, false, L"wendalapp.111.4?logtype=2"},
      {L"\"/tmp/x.apk\"", 0, false, false, L"wendalapp.111.3?logtype=2"},  // quotes stay
      {L"/tmp/missing.apk pkgname=a", 0, false, false, L"wendalapp.111.3?logtype=2"},
      {L"pkgname=com.a", 5, false, false, L"wendalapp.111.1?logtype=2"},
      {L"SERVER=ON", 0, true, false, L"wendalapp.111.3?logtype=2"},
      {L"{1246053a-3a18-4fa0-9a4d-644eda4daaba}", 0, false, true, L"wendalapp.111.3?logtype=2"},
      {L"{1246053A-3A18-4FA0-9A4D-644EDA4DAABA}", 0, false, true, L"wendalapp.111.9?logtype=2"},
      {L"{1246053A-3A18-4FA0-9A4D-644EDA4DAABA} more", 0, false, false, L"wendalapp.111.9?logtype=2"},
  };
  for (const auto& c : cases) {
    const LaunchKind launch = ClassifyCommandLine(c.line, exists);
    EXPECT_EQ(launch.kind, c.kind) << c.line;
    EXPECT_EQ(launch.start_helper, c.helper) << c.line;
    EXPECT_EQ(launch.count_first_run, c.first_run) << c.line;
    // The key looks at the line again, by other rules than the first-run flag. The lower-case id
    // counts as a first run but gets the ordinary key; the upper-case id gets its own key, and
    // keeps it with " more" behind it, where the first run is no longer counted.
    EXPECT_EQ(StartStatisticsKey(c.line, launch.kind), c.key) << c.line;
  }
}

// No entry, an empty one and one that is no number all count as 0 and become 1. The new count
// decides: 4999 becomes 5000 and is still hidden, 5000 becomes 5001 and is shown.
TEST_F(StartupTest, FirstRunCounterHidesTheFirst5000Starts) {
  const struct {
    const wchar_t* before;
    const wchar_t* after;
    int hidden;
  } cases[] = {{nullptr, L"1", 1}, {L"", L"1", 1},          {L"4999", L"5000", 1},
               {L"5000", L"5001", 0}, {L"abc", L"1", 1}};
  for (const auto& c : cases) {
    // Reset for each row, or the row that expects a visible start would see the 1 left by the row
    // before it.
    g_bStartHidden = 0;
    // Removing the file is what makes the null row differ from the empty one: no entry at all
    // against an entry without text.
    std::filesystem::remove(folder_ / "appdata/configuration.ini");
    if (c.before) CUtilityFuncs::WriteConfigString(kConfigFirstRun, c.before);
    UpdateFirstRunCounter();
    EXPECT_EQ(CUtilityFuncs::ReadConfigString(kConfigFirstRun), c.after) << (c.before ? c.before : L"(none)");
    EXPECT_EQ(g_bStartHidden, c.hidden) << (c.before ? c.before : L"(none)");
  }
}

TEST_F(StartupTest, ARunningServicesProgramIsAskedToRescanAMissingOneIsStartedOrReported) {
  // Running already: asked to rescan, nothing started.
  plat::HANDLE held = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
  int starts = 0;
  int rescans = 0;
  plat::HANDLE process = nullptr;
  std::string why;
  // The hooks count their calls and launch nothing; an event handle plays the started process.
  ServicesStartHooks hooks{[&](std::string*) -> plat::HANDLE {
                             ++starts;
                             return plat::CreateEvent(plat::TRUE, plat::FALSE);
                           },
                           [&] { ++rescans; }};
  EXPECT_EQ(EnsureServicesRunning(hooks, &process, &why), ServicesStart::Running);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(rescans, 1);
  // This is the last handle to the mutex, so its name disappears and the services program now
  // counts as not running.
  plat::CloseHandle(held);
  // Missing: started once; its process is the caller's.
  EXPECT_EQ(EnsureServicesRunning(hooks, &process, &why), ServicesStart::Started);
  // The hook never creates the mutex, and the result was still Started: the call does not wait for
  // the program to come up. That is the job of WaitForServices.
  EXPECT_EQ(starts, 1);
  ASSERT_NE(process, nullptr);
  plat::CloseHandle(process);
  // No program that runs: the reason comes back.
  hooks.start_services = [](std::string* reason) -> plat::HANDLE {
    *reason = "none here";
    return nullptr;
  };
  // The hook's reason has to reach the caller's string unchanged.
  EXPECT_EQ(EnsureServicesRunning(hooks, &process, &why), ServicesStart::NotRunnable);
  EXPECT_EQ(why, "none here");
  // The checks must not leave a mutex of that name behind, or a later check would take the program
  // for running.
  EXPECT_EQ(plat::OpenMutex(plat::MUTEX_ALL_ACCESS, plat::FALSE, kServicesMutexName), nullptr);
}

TEST_F(StartupTest, TheWaitForAStartedServicesProgramEndsWhenItComesUpEndsOrTakesTooLong) {
  // The process stands in as an event: signalled = ended.
  const plat::HANDLE process = plat::CreateEvent(plat::TRUE, plat::FALSE);
  std::string why;
  // Comes up late (another thread takes the mutex after a while).
  plat::HANDLE held = nullptr;
  plat::DWORD id = 0;
  const plat::HANDLE later = plat::CreateThread(
      [](void* out) -> plat::DWORD {
        // The delay lets the wait begin before the mutex exists, so it has to notice the mutex
        // appearing.
        plat::Sleep(300);
        *static_cast<plat::HANDLE*>(out) = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
        return 0;
      },
      &held, &id);
  EXPECT_TRUE(WaitForServices(process, 60000, nullptr, &why)) << why;
  // The wait can succeed as soon as the mutex exists, before the thread has stored its handle in
  // held. Joining the thread first makes held valid to close.
  plat::WaitForSingleObject(later, plat::INFINITE);
  plat::CloseHandle(later);
  // Closing the handle takes the name away again, which the next two waits depend on.
  plat::CloseHandle(held);
  // Never comes up: bounded.
  EXPECT_FALSE(WaitForServices(process, 200, nullptr, &why));
  EXPECT_NE(why.find("did not come up"), std::string::npos) << why;
  // Ends first.
  plat::SetEvent(process);
  // The event is manual-reset and stays signalled, so this case comes last. The long limit shows
  // that the end of the process, not the time-out, ended the wait; the reason text tells the two
  // apart.
  EXPECT_FALSE(WaitForServices(process, 60000, nullptr, &why));
  EXPECT_NE(why.find("ended"), std::string::npos) << why;
  plat::CloseHandle(process);
}

// Stands in for the update dialog: puts a program at the path it is given, one that notes its
// arguments, as the real dialog puts the checked updater there; with an interpreter given, a
// program that names it.
class ScriptDialog : public IUpdateDialog {
 public:
  explicit ScriptDialog(std::string note, std::string interpreter = "/bin/sh")
      : note_(std::move(note)), interpreter_(std::move(interpreter)) {}
  // Returning true claims that an updater lies at the path, even when its interpreter does not
  // exist. That is how a test gets an updater that is there but cannot start.
  bool Run(const UpdateCheckInfo&, const std::wstring& path) override {
    paths.push_back(path);
    // The script writes to a .tmp file and renames it, so a test that sees the note can read it
    // whole. The stream is a temporary, closed at the end of this statement, so the script is
    // complete before it is made executable and run.
    std::ofstream(plat::WideToUtf8(path)) << "#!" << interpreter_ << "\necho \"$@\" > '" << note_ << ".tmp' && mv '"
                                          << note_ << ".tmp' '" << note_ << "'\n";
    std::filesystem::permissions(plat::WideToUtf8(path), std::filesystem::perms::owner_all);
    return true;
  }
  std::vector<std::wstring> paths;

 private:
  std::string note_;
  std::string interpreter_;
};

// A download that failed or was cancelled: no updater.
class NoUpdaterDialog : public IUpdateDialog {
 public:
  // False means that there is no file to run, so RunUpdater must start nothing and report nothing.
  bool Run(const UpdateCheckInfo&, const std::wstring&) override { return false; }
};

// The services program's worker window, as far as the updater's start concerns it: whether it
// was asked to end.
std::atomic<int> g_services_closes{0};
plat::LRESULT ServicesProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  // The close is counted and goes no further: the default handling would destroy the window, which
  // the test wants to keep until its own DestroyWindow.
  if (message == plat::WM_CLOSE) {
    ++g_services_closes;
    return 0;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// Answers every message box with OK and keeps its text.
class NotedPrompt : public plat::UserPrompt {
 public:
  // Answering at once keeps a test from blocking on a box that nobody can click.
  int MessageBox(plat::HWND, const std::wstring& text, const std::wstring&, plat::UINT) override {
    said.push_back(text);
    return plat::IDOK;
  }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest&) override { return {}; }
  std::wstring GetSaveFileName(const plat::FileDialogRequest&) override { return {}; }
  std::wstring BrowseForFolder(const plat::FolderDialogRequest&) override { return {}; }
  std::vector<std::wstring> said;
};

TEST_F(StartupTest, TheUpdaterIsDownloadedToAPrivateFileOfItsOwnAndThatFileRuns) {
  // Names in the answer's link never name the file: not the program's own files, nor a
  // fragment that would run another file than the one written.
  fs::create_directories(folder_ / "install");
  // The link below ends in this file's name and has a fragment pointing at endpoints.ini. If the
  // link named the download, this text would be overwritten.
  std::ofstream(folder_ / "install/kv.db") << "the person's data";
  UpdateCheck check;
  check.install_path = plat::Utf8ToWide(folder_ / "install");
  check.remote.DownloadUrl = L"http://h/dl/kv.db?x=1#../endpoints.ini";
  const std::string note = folder_ / "ran";
  ScriptDialog dialog(note);
  RunUpdater(check, L"pkgname=a", dialog);
  ASSERT_EQ(dialog.paths.size(), 1u);
  const std::string updater = plat::WideToUtf8(dialog.paths[0]);
  EXPECT_EQ(fs::path(updater).parent_path(), fs::path(plat::WideToUtf8(CUtilityFuncs::GetAppDataPath(L"update"))));
  // Asking for the path again gives the same one, so it does not change from call to call.
  EXPECT_EQ(dialog.paths[0], UpdaterDownloadPath());
  // The updater runs as a process of its own, so its note may appear after RunUpdater has
  // returned.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(note); }));
  EXPECT_EQ(ReadFileText(note), "/SILENT /EXTERNALPARA pkgname=a\n");
  EXPECT_EQ(ReadFileText(folder_ / "install/kv.db"), "the person's data");
  // The parameter is quoted on the command line. The script's note above shows it without quotes,
  // as they are used up when the line is split into arguments.
  EXPECT_EQ(UpdaterCommandLine(L"/d/u.run", L"pkgname=a"), L"\"/d/u.run\" /SILENT /EXTERNALPARA \"pkgname=a\"");
}

// The program ends for an updater only when one runs; the services program is asked to end
// only then, and an updater that cannot start is said.
TEST_F(StartupTest, TheServicesEndOnlyOnceTheUpdaterRuns) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = ServicesProc;
  window_class.lpszClassName = kWorkerWndClass;
  plat::RegisterClass(&window_class);
  // Made with the worker window's class and title, so that a search for the services program's
  // window finds this one.
  const plat::HWND services =
      plat::CreateWindowEx(0, kWorkerWndClass, kWorkerWndTitle, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(services, nullptr);
  NotedPrompt prompt;
  plat::SetUserPrompt(&prompt);
  const std::string note = folder_ / "ran";
  ScriptDialog runs(note);
  ScriptDialog cannot_start(note, "/nonexistent/interpreter");
  NoUpdaterDialog none;
  // The updater that runs has to be last: its note stays on disk, and the two rows before it
  // expect that no note exists.
  const struct {
    const char* what;
    IUpdateDialog* dialog;
    bool runs;
    size_t said;
  } cases[] = {{"no updater", &none, false, 0},
               {"an updater that cannot start", &cannot_start, false, 1},
               {"an updater that runs", &runs, true, 0}};
  for (const auto& c : cases) {
    g_services_closes = 0;
    prompt.said.clear();
    EXPECT_EQ(RunUpdater(UpdateCheck(), L"", *c.dialog), c.runs) << c.what;
    // The window belongs to this thread, so a posted close reaches ServicesProc only when messages
    // are dispatched here. Each call empties the queue and then tells whether a close has been
    // counted.
    const auto pump = [] {
      plat::MSG msg;
      while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
      return g_services_closes.load() > 0;
    };
    if (c.runs) {
      EXPECT_TRUE(WaitUntil(pump)) << c.what;
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(note); })) << c.what;
    } else {
      // A close posted by RunUpdater would already be in the queue, so one pass is enough to show
      // that there was none.
      EXPECT_FALSE(pump()) << c.what;
      EXPECT_FALSE(fs::exists(note)) << c.what;
    }
    // Stops the test on a wrong count, so that said[0] below is there to read.
    ASSERT_EQ(prompt.said.size(), c.said) << c.what;
    if (c.said) {
      EXPECT_EQ(prompt.said[0], kUpdaterNotStartedText);
    }
  }
  // The prompt is a local object, so it must be unhooked before the test returns and destroys it.
  plat::SetUserPrompt(nullptr);
  plat::DestroyWindow(services);
  // A class cannot be unregistered while one of its windows exists, so this follows DestroyWindow.
  // It frees the name for other tests.
  plat::UnregisterClass(kWorkerWndClass, nullptr);
}

// The update service's page joins its endpoint with one slash, whatever slashes either brings.
TEST_F(StartupTest, TheUpdatePageIsAskedAtItsPathBelowTheEndpoint) {
  TestWebServer server;
  server.SetReply("/update/checkVersion.htm", {200, R"({"version":"1"})"});
  // The endpoint is written with a slash at its end; the request expected below has a single slash
  // before the page name.
  std::ofstream(folder_.UseProgramFolder() + "/endpoints.ini") << "[Endpoints]\nUpdateCheck=" << server.Url("/update/") << "\n";
  std::string answer;
  EXPECT_TRUE(DefaultUpdateFetch()(&answer));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].uri, "/update/checkVersion.htm");
}

TEST_F(StartupTest, UpdateIsDueOnlyForANewerRemoteVersionWithAnInstallFolder) {
  const auto answer = [](std::string body) {
    // The body is captured by copy because the returned function outlives the argument. An empty
    // body plays a fetch that failed.
    return [body](std::string* out) {
      *out = body;
      return !body.empty();
    };
  };
  const std::string newer = R"({"updateFlag":1,"version":"2.1.40","downloadUrl":"http://h/S.exe","size":"7"})";
  UpdateCheck info;
  EXPECT_FALSE(CheckForUpdate(&info, answer(newer)));  // no InstallPath
  CUtilityFuncs::WriteProductRegString(L"InstallPath", L"/opt/Dunmerra");
  CUtilityFuncs::WriteProductRegString(L"Version", L"2.1.5");
  // The parts are compared as numbers: 40 is above 5, so 2.1.40 is newer than 2.1.5, although as
  // text "4" sorts before "5".
  EXPECT_TRUE(CheckForUpdate(&info, answer(newer)));
  EXPECT_EQ(info.remote.Version, L"2.1.40");
  EXPECT_EQ(info.install_path, L"/opt/Dunmerra");
  CUtilityFuncs::WriteProductRegString(L"Version", L"2.1.40");
  EXPECT_FALSE(CheckForUpdate(&info, answer(newer)));
  // The same struct held 2.1.40 from the call before, so a check that finds nothing due must also
  // clear the old answer.
  EXPECT_TRUE(info.remote.Version.empty());
  EXPECT_FALSE(CheckForUpdate(&info, answer("")));
  EXPECT_FALSE(CheckForUpdate(&info, answer("not json {")));
}

TEST(ForwardTest, ACommandLineThatDoesNotFitIsRefusedNotCut) {
  std::string text;
  // The limit counts bytes of UTF-8, not characters: 1299 is the longest text that fits, and 1300
  // is refused as a whole.
  EXPECT_TRUE(ForwardableText(std::wstring(1299, L'a'), &text));
  EXPECT_EQ(text.size(), 1299u);
  EXPECT_FALSE(ForwardableText(std::wstring(1300, L'a'), &text));
  // 433 three-byte characters are 1299 bytes; one more does not fit.
  EXPECT_TRUE(ForwardableText(std::wstring(433, L'连'), &text));
  EXPECT_FALSE(ForwardableText(std::wstring(434, L'连'), &text));
}

// Gives the answers each row sets and counts the registrations. The other steps need no counter,
// as their failures show in the words passed on.
class FakeAssociation : public IApkAssociation {
 public:
  int state = 1;
  bool register_ok = false;
  bool open_with_ok = false;
  bool protocol_related = true;
  bool protocol_ok = false;
  int registered = 0;
  int IsApkRelated() override { return state; }
  bool ApkRelatedQuilApk() override {
    ++registered;
    return register_ok;
  }
  bool AddToOpenWith() override { return open_with_ok; }
  bool IsURLProtocolRelated() override { return protocol_related; }
  bool RelatedURLProtocol() override { return protocol_ok; }
};

// State 1 registers and passes the word on if that fails. State 2 does nothing for the file type.
// State 3 registers too, but there the open-with result alone decides about the word. State 0
// passes the word on without trying. The protocol is judged separately: its word goes out only
// when it is not related and relating it fails.
TEST(AssociationTest, TheTaskHelperRepeatsWhatFailedInProcess) {
  struct Case {
    int state;
    bool register_ok, open_with_ok, protocol_related, protocol_ok;
    int registered;
    std::vector<std::wstring> words;
  };
  const Case cases[] = {
      {1, true, false, true, false, 1, {}},
      {1, false, false, true, false, 1, {kWordRelatedApk}},
      {2, false, false, true, false, 0, {}},
      {3, false, true, true, false, 1, {}},
      {3, true, false, true, false, 1, {kWordRelatedApk}},
      {0, true, true, false, true, 0, {kWordRelatedApk}},
      {2, false, false, false, false, 0, {kWordRelatedUrlProtocol}},
  };
  for (const Case& c : cases) {
    FakeAssociation association;
    association.state = c.state;
    association.register_ok = c.register_ok;
    association.open_with_ok = c.open_with_ok;
    association.protocol_related = c.protocol_related;
    association.protocol_ok = c.protocol_ok;
    std::vector<std::wstring> words;
    // The callback takes the place of starting the helper: it just collects the words, so their
    // order and number can be compared.
    CheckFileAssociation(association, [&](const std::wstring& word) { words.push_back(word); });
    EXPECT_EQ(association.registered, c.registered) << c.state;
    EXPECT_EQ(words, c.words) << c.state;
  }
}

}  // namespace
