// The browser control on WebKit: window.external from local pages and frames, answered on
// the window's thread, only for allowed origins; page functions called by exact name, held
// until the page loaded; local pages only from the web pages folder and only for local pages;
// navigations only to allowed origins.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/base/code_page.h"
#include "ui/base/skin.h"
#include "ui/display/display.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"
#include "ui/web/web_browser.h"

namespace {

using ui::testing::PumpUntil;

// window.external of the test page: records each call with the thread it ran on.
class Bridge : public ui::CWebBrowserEventHandler, public ui::IExternalDispatch {
 public:
  // The arguments are copied, so a test can read them after Invoke has returned. The thread is
  // compared with the test's own thread, the one that pumps the window.
  struct Call {
    std::wstring name;
    std::vector<ui::Variant> args;
    plat::DWORD thread = 0;
  };

  ui::IExternalDispatch* GetExternal() override { return this; }
  // Keeps the latest state of each command; Clear leaves these states alone, so they last over
  // several page loads.
  void CommandStateChange(long command, bool enable) override {
    states_[command] = enable;
  }

  // The id is the index in kNames. A page's "judgenetwork" and its full-width spelling both match
  // entry 0. For an unknown name *id stays untouched, and the page gets undefined.
  plat::HRESULT GetIDsOfNames(const std::wstring& name, ui::DISPID* id) override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (ui::NamesEqualIgnoringCaseAndWidth(name, kNames[i])) {
        *id = static_cast<ui::DISPID>(i);
        return plat::S_OK;
      }
    }
    return ui::DISP_E_UNKNOWNNAME;
  }

  // Stores the name as kNames spells it, not as the page wrote it, so Last finds a call under one
  // name whatever the spelling. The id indexes kNames directly and must be one that GetIDsOfNames
  // gave out.
  plat::HRESULT Invoke(ui::DISPID id, const std::vector<ui::Variant>& args,
                       ui::Variant* result) override {
    calls_.push_back(Call{kNames[id], args, plat::GetCurrentThreadId()});
    // The first three names answer with an int, an unsigned 16-bit value and a copy of the first
    // argument, to cover different variant types on the way back. Got, Done and an Echo without
    // arguments leave *result as the caller passed it.
    if (id == 0) *result = ui::Variant::FromInt(1);
    if (id == 1) *result = ui::Variant::FromUInt16(16);
    if (id == 2 && !args.empty()) *result = args[0];
    return plat::S_OK;
  }

  // Searches from the newest call back. The null for "no such call yet" is what the PumpUntil
  // conditions test. The pointer leads into calls_, so it holds only until the next Invoke or
  // Clear.
  const Call* Last(const wchar_t* name) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
  void Clear() { calls_.clear(); }
  std::map<long, bool> states_;
  std::vector<Call> calls_;

 private:
  // The order matters: Invoke picks its answers by the indexes 0, 1 and 2.
  static constexpr const wchar_t* kNames[] = {L"JudgeNetWork", L"IsWebForwardBackJS", L"Echo",
                                              L"Got", L"Done"};
};

// A web server of another origin (python's), on a free port.
class OtherOrigin {
 public:
  // Starts the server on port 0, so the system picks a free one, and reads the port from the first
  // line the server prints. If the pipe or the start fails, port_ stays 0, which the tests assert
  // against.
  explicit OtherOrigin(const std::string& folder) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      freopen("/dev/null", "w", stderr);
      execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
             "--directory", folder.c_str(), nullptr);
      // Reached only when execlp failed. _exit skips the exit handlers and buffered output that
      // the child copied from the test process.
      _exit(127);
    }
    // With the parent's copy of the write end closed, a child that dies without printing gives end
    // of file; otherwise the read below would block for good.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const size_t at = line.find("port ");
    // The number starts 5 characters after the start of "port ", and atoi stops at the first
    // character that is not a digit.
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 5);
  }
  ~OtherOrigin() {
    // The check matters for a failed fork: pid_ is then -1, and kill with -1 would signal every
    // process this user may signal. The waitpid leaves no zombie behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The temporary stream closes at the end of the statement, so the file is complete before a page
// is asked for.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string Page(const std::string& frame_url) {
  return R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var r = {};
r.lower = window.external.judgenetwork();
r.wide = window.external.ＪｕｄｇｅＮｅｔＷｏｒｋ();
r.state = window.external.IsWebForwardBackJS();
r.echo = window.external.Echo("q\"b\\n\n中文", 7);
r.unknown = String(window.external.NoSuchMethod());
window["Fetch "] = function (a) { window.external.Got(a); };
var sent = false;
function done() { if (!sent) { sent = true; window.external.Done(JSON.stringify(r)); } }
window.addEventListener('message', function (e) { r.frame = e.data; done(); });
// A frame the view may not load never answers.
setTimeout(done, 3000);
</script><iframe src=")" + frame_url + R"("></iframe></body></html>)";
}

TEST(WebViewDrawnTest, PagesAndFramesCallTheBridgeOnlyFromAllowedOrigins) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char folder_template[] = "/tmp/quil-web-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  Write(folder + "/frame.html",
        "<script>parent.postMessage(String(window.external.JudgeNetWork()), '*');</script>");
  OtherOrigin other(folder);
  ASSERT_GT(other.port(), 0);
  const std::string other_origin = "http://127.0.0.1:" + std::to_string(other.port());
  // Both pages show the same frame.html, once through the server and once by a relative path, so
  // only the frame's origin differs between them.
  Write(folder + "/foreign.html", Page(other_origin + "/frame.html"));
  Write(folder + "/local.html", Page("frame.html"));
  ui::SetWebPagesFolder(plat::Utf8ToWide(folder));

  TestWindow window(LR"(<Window><WebBrowser name="web"/></Window>)");
  ASSERT_NE(window.Open(600, 400), nullptr);
  window.ShowWindow(true);
  auto* web = window.Find<ui::CWebBrowserUI>(L"web");
  Bridge bridge;
  web->SetWebBrowserEventHandler(&bridge);

  // A local page whose frame comes from an origin that is not allowed.
  web->Navigate2(plat::Utf8ToWide(folder + "/foreign.html"));
  ASSERT_TRUE(PumpUntil([&] { return bridge.Last(L"Done") != nullptr; }));
  // Points into bridge.calls_, so it is read before the next pump can add a call.
  const Bridge::Call* done = bridge.Last(L"Done");
  const std::wstring report = done->args.at(0).bstrVal;
  EXPECT_NE(report.find(L"\"lower\":1"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"\"wide\":1"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"\"state\":16"), std::wstring::npos) << report;
  EXPECT_NE(report.find(L"\"unknown\":\"undefined\""), std::wstring::npos) << report;
  // The page sent this report from its timer after 3 seconds, so the frame had time to answer if
  // it could.
  EXPECT_EQ(report.find(L"\"frame\":\"1\""), std::wstring::npos) << report;
  EXPECT_EQ(done->thread, plat::GetCurrentThreadId());
  const Bridge::Call* echo = bridge.Last(L"Echo");
  ASSERT_NE(echo, nullptr);
  // The raw string hands the escapes to the page's script as written, and the script reads them as
  // C++ does here: a quote, a backslash followed by n, then a real line break.
  EXPECT_EQ(echo->args.at(0).bstrVal, L"q\"b\\n\n中文");
  EXPECT_EQ(echo->args.at(1).lVal, 7);
  // The frame's call never reached the bridge: one JudgeNetWork per spelling, from the page.
  size_t judge = 0;
  for (const auto& call : bridge.calls_) judge += call.name == L"JudgeNetWork";
  EXPECT_EQ(judge, 2u);

  // A page function whose name ends with a blank, with an argument that needs quoting.
  const std::wstring tricky = L"引号\"反斜杠\\换行\n</script>中";
  // S_OK does not say that the function has run; its effect shows only when Got arrives during the
  // pump.
  EXPECT_EQ(web->InvokeMethod(L"Fetch ", {tricky}), plat::S_OK);
  ASSERT_TRUE(PumpUntil([&] { return bridge.Last(L"Got") != nullptr; }));
  EXPECT_EQ(bridge.Last(L"Got")->args.at(0).bstrVal, tricky);

  // Allowed: the same frame now gets its answer; a local frame always does.
  web->SetAllowedOrigins({other_origin});
  // Without this the wait below would find the previous page's Done and end at once.
  bridge.Clear();
  web->Navigate2(plat::Utf8ToWide(folder + "/foreign.html"));
  ASSERT_TRUE(PumpUntil([&] { return bridge.Last(L"Done") != nullptr; }));
  EXPECT_NE(bridge.Last(L"Done")->args.at(0).bstrVal.find(L"\"frame\":\"1\""), std::wstring::npos);
  bridge.Clear();
  web->Navigate2(plat::Utf8ToWide(folder + "/local.html"));
  ASSERT_TRUE(PumpUntil([&] { return bridge.Last(L"Done") != nullptr; }));
  EXPECT_NE(bridge.Last(L"Done")->args.at(0).bstrVal.find(L"\"frame\":\"1\""), std::wstring::npos);

  // Back and forward state.
  ASSERT_TRUE(PumpUntil([&] { return web->CanGoBack(); }));
  // CanGoBack and the event must agree; the index operator yields false for a command that was
  // never reported.
  EXPECT_TRUE(bridge.states_[ui::CSC_NAVIGATEBACK]);
  web->GoBack();
  ASSERT_TRUE(PumpUntil([&] { return web->CanGoForward(); }));
  EXPECT_TRUE(bridge.states_[ui::CSC_NAVIGATEFORWARD]);

  // The bridge is declared after the window and so is destroyed before it. Closing the window here
  // happens while its handler still exists.
  plat::DestroyWindow(window.GetHWND());
  std::system(("rm -rf " + folder).c_str());
}

// A page of another origin reads and navigates to local pages; a local page reads outside the
// web pages folder: all refused. Page calls made before a page loaded arrive once it has.
TEST(WebViewDrawnTest, LocalPagesStayInTheirFolderAndPagesNavigateOnlyWhereAllowed) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  char folder_template[] = "/tmp/quil-web-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  // The pages folder is one level down, so secret.txt and site lie beside or above it and only its
  // own content counts as local pages.
  const std::string web = folder + "/web";
  std::system(("mkdir -p " + folder + "/site " + web).c_str());
  Write(folder + "/secret.txt", "secret");
  // The link's path is inside the folder but its target is not, so a check of the path text alone
  // would let it through.
  std::system(("ln -s /etc/passwd " + web + "/link.txt").c_str());
  // The request is synchronous, so a report can be built in one expression. An exception and any
  // status other than 200 both count as refused.
  const std::string get = R"(function get(u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false);
    x.send(null); return x.status === 200 ? 'read' : 'refused'; } catch (e) { return 'refused'; } })";
  const std::string local = std::string(ui::kLocalOrigin);
  // The page tries three ways out: an absolute path, a step up and a link. Reading itself must
  // succeed, which shows that a refusal does not come from a broken get function.
  Write(web + "/inside.htm", "<script>" + get + R"(
    window.external.Got(JSON.stringify({passwd: get(')" + local + R"(/etc/passwd'),
      up: get(')" + local + web + R"(/../secret.txt'), link: get(')" + local + web + R"(/link.txt'),
      own: get(')" + local + web + R"(/inside.htm')}));
    window.Fetch = function (a) { window.external.Echo(a); };</script>)");
  OtherOrigin other(folder + "/site");
  ASSERT_GT(other.port(), 0);
  const std::string other_origin = "http://127.0.0.1:" + std::to_string(other.port());
  // The timers live only as long as the page does, so each Echo proves that the navigation before
  // it was refused. At 100 ms the page tries the local page, at 1500 ms another loopback address
  // with the same port, which is a different origin, and at 3000 ms it reports for the last time.
  Write(folder + "/site/hostile.html", "<script>" + get + R"(
    window.external.Done(JSON.stringify({passwd: get(')" + local + R"(/etc/passwd'),
      inside: get(')" + local + web + R"(/inside.htm')}));
    setTimeout(function () { location.href = ')" + local + web + R"(/inside.htm'; }, 100);
    setTimeout(function () { window.external.Echo('after local');
      location.href = 'http://127.0.0.2:)" + std::to_string(other.port()) + R"(/hostile.html'; }, 1500);
    setTimeout(function () { window.external.Echo('after foreign'); }, 3000);</script>)");
  ui::SetWebPagesFolder(plat::Utf8ToWide(web));

  TestWindow window(LR"(<Window><WebBrowser name="web"/></Window>)");
  ASSERT_NE(window.Open(600, 400), nullptr);
  window.ShowWindow(true);
  auto* view = window.Find<ui::CWebBrowserUI>(L"web");
  Bridge bridge;
  view->SetWebBrowserEventHandler(&bridge);
  // This lets the page use the bridge; the refused reads below show that it opens no local files
  // to it.
  view->SetAllowedOrigins({other_origin});

  const std::wstring hostile = plat::Utf8ToWide(other_origin + "/hostile.html");
  view->Navigate2(hostile);
  ASSERT_TRUE(PumpUntil([&] { return bridge.Last(L"Done") != nullptr; }));
  EXPECT_EQ(bridge.Last(L"Done")->args.at(0).bstrVal, L"{\"passwd\":\"refused\",\"inside\":\"refused\"}");
  // "after local" comes first under the same name, so the text is checked and not just the
  // presence of an Echo.
  ASSERT_TRUE(PumpUntil([&] {
    const Bridge::Call* echo = bridge.Last(L"Echo");
    return echo && echo->args.at(0).bstrVal == L"after foreign";
  }));
  EXPECT_EQ(bridge.Last(L"Got"), nullptr);  // the local page never loaded
  EXPECT_EQ(view->GetUrl(), hostile);

  // The program's own navigation to a local page; what that page may read.
  bridge.Clear();
  view->Navigate2(plat::Utf8ToWide(web + "/inside.htm"));
  // Nothing has been pumped since Navigate2, so the calls below are made while the page is still
  // loading and have to be held.
  EXPECT_FALSE(view->IsLoaded());
  bool ran = false;
  bool answered = false;
  // The callbacks write to these locals by reference, so the test pumps until both have answered.
  // Each result starts as the opposite of what is expected, so an untouched value fails.
  EXPECT_EQ(view->InvokeMethod(L"Fetch", {L"held"}, [&](bool result) {
    ran = result;
    answered = true;
  }), plat::S_OK);
  bool missing_answered = false;
  bool missing_ran = true;
  // A function the page does not have still gets its callback, with false, so a caller is not left
  // waiting.
  view->InvokeMethod(L"NoSuchFunction", {}, [&](bool result) {
    missing_ran = result;
    missing_answered = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return answered && missing_answered; }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(missing_ran);
  ASSERT_NE(bridge.Last(L"Echo"), nullptr);
  EXPECT_EQ(bridge.Last(L"Echo")->args.at(0).bstrVal, L"held");
  ASSERT_NE(bridge.Last(L"Got"), nullptr);
  EXPECT_EQ(bridge.Last(L"Got")->args.at(0).bstrVal,
            L"{\"passwd\":\"refused\",\"up\":\"refused\",\"link\":\"refused\",\"own\":\"read\"}");

  plat::DestroyWindow(window.GetHWND());
  std::system(("rm -rf " + folder).c_str());
}

// A web view is made once its window was first drawn: a window closed before that takes its
// waiting view and the calls made for it along, and the next window's view loads its page.
TEST(WebViewDrawnTest, AWindowClosedBeforeItsFirstDrawingTakesItsWaitingViewAlong) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  char folder_template[] = "/tmp/quil-web-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  Write(folder + "/page.html", "<script>window.external.Done('loaded');</script>");
  ui::SetWebPagesFolder(plat::Utf8ToWide(folder));
  const std::wstring page = plat::Utf8ToWide(folder + "/page.html");
  // Declared before the windows, so it outlives each of them.
  Bridge bridge;
  for (int i = 0; i < 2; ++i) {
    TestWindow gone(LR"(<Window><WebBrowser name="web"/></Window>)");
    ASSERT_NE(gone.Open(600, 400), nullptr);
    gone.ShowWindow(true);
    auto* view = gone.Find<ui::CWebBrowserUI>(L"web");
    view->SetWebBrowserEventHandler(&bridge);
    view->SetAllowedOrigins({"http://127.0.0.1:1"});
    // The window is destroyed without a PumpUntil after this, so the view and its navigation are
    // still waiting for the first drawing.
    view->Navigate2(page);
    plat::DestroyWindow(gone.GetHWND());
  }

  TestWindow window(LR"(<Window><WebBrowser name="web"/></Window>)");
  ASSERT_NE(window.Open(600, 400), nullptr);
  window.ShowWindow(true);
  auto* view = window.Find<ui::CWebBrowserUI>(L"web");
  view->SetWebBrowserEventHandler(&bridge);
  view->Navigate2(page);
  ASSERT_TRUE(PumpUntil([&] { return bridge.Last(L"Done") != nullptr; }));
  EXPECT_EQ(bridge.Last(L"Done")->args.at(0).bstrVal, L"loaded");

  plat::DestroyWindow(window.GetHWND());
  std::system(("rm -rf " + folder).c_str());
}

// The web processes this program started.
size_t OwnWebProcesses() {
  size_t count = 0;
  // Looks only at direct children: an entry counts when its parent is this process and its program
  // is the web process.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process folders have names made of digits only; the rest of /proc is passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold blanks or a ")", so fields are
    // read after the last one: "42 (a) b) S 7" gives state S and parent 7. A process that has just
    // gone leaves an empty text and is skipped.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state;
    int parent = 0;
    if (!(rest >> state >> parent) || parent != getpid()) continue;
    // With an error code a process that ends meanwhile is skipped; the other overload would throw.
    std::error_code error;
    const auto program = std::filesystem::read_symlink(entry.path() / "exe", error);
    // The link to the program is used because the kernel cuts the name in stat to 15 characters,
    // and this one has 16.
    count += !error && program.filename() == "WebKitWebProcess";
  }
  return count;
}

// Views that name one process group share a web process; a view of no group has its own. Each
// view of the group still answers only its own page.
TEST(WebViewDrawnTest, ViewsOfOneGroupShareOneWebProcess) {
  ASSERT_TRUE(ui::Display().IsDrawn());
  char folder_template[] = "/tmp/quil-web-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  for (const char* name : {"a", "b", "c"}) {
    Write(folder + "/" + name + ".html", std::string("<script>window.external.Done('") + name + "');</script>");
  }
  ui::SetWebPagesFolder(plat::Utf8ToWide(folder));

  TestWindow window(LR"(<Window><HorizontalLayout><WebBrowser name="a" webprocess="store"/>)"
                    LR"(<WebBrowser name="b" webprocess="store"/><WebBrowser name="c"/></HorizontalLayout></Window>)");
  ASSERT_NE(window.Open(900, 300), nullptr);
  window.ShowWindow(true);
  // One bridge for each view, so a call that reaches the wrong view of the shared process shows as
  // a wrong name or a wrong count.
  Bridge bridges[3];
  const wchar_t* names[] = {L"a", L"b", L"c"};
  for (int i = 0; i < 3; ++i) {
    auto* web = window.Find<ui::CWebBrowserUI>(names[i]);
    ASSERT_NE(web, nullptr);
    web->SetWebBrowserEventHandler(&bridges[i]);
    // All three navigations start before the first wait, so the pages of the shared process load
    // side by side.
    web->Navigate2(plat::Utf8ToWide(folder + "/") + names[i] + L".html");
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PumpUntil([&] { return bridges[i].Last(L"Done") != nullptr; })) << i;
    EXPECT_EQ(bridges[i].Last(L"Done")->args.at(0).bstrVal, names[i]);
    EXPECT_EQ(bridges[i].calls_.size(), 1u);
  }
  // Views a and b share one process and c has its own. The count covers the whole test program, so
  // web processes left from earlier tests would be in it too.
  EXPECT_EQ(OwnWebProcesses(), 2u);

  plat::DestroyWindow(window.GetHWND());
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace
