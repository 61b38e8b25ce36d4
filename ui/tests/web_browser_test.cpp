// Tests of the browser control with the headless web view.
#include <gtest/gtest.h>

#include "ui/backend/display_headless.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/support/test_window.h"
#include "ui/web/web_browser.h"

namespace {

TEST(BridgeNamesTest, CaseAndFullWidthFoldButNothingElse) {
  // The false rows differ only in length, by a trailing space or a missing letter. The last row
  // shows that signs fold as well as letters: the full-width underscore is U+FF3F, and 0xFF3F -
  // 0xFF01 + 0x21 = 0x5F.
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {{L"JudgeNetWork", L"judgenetwork", true},
               {L"JudgeNetWork", L"ＪｕｄｇｅＮｅｔＷｏｒｋ", true},
               {L"JudgeNetWork", L"ｊｕｄｇｅnetwork", true},
               {L"JudgeNetWork", L"JudgeNetWork ", false},
               {L"JudgeNetWork", L"JudgeNetWor", false},
               {L"A_B", L"Ａ＿Ｂ", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(ui::NamesEqualIgnoringCaseAndWidth(c.a, c.b), c.equal) << c.b;
  }
}

TEST(BridgeScriptTest, PageCallsQuoteTheirArguments) {
  EXPECT_EQ(ui::JsonQuote(L"a\"b\\c\nd\te\x01中"), "\"a\\\"b\\\\c\\nd\\te\\u0001中\"");
  EXPECT_EQ(ui::JsonQuote(L"\x2028"), "\"\\u2028\"");
  // The name ends in a blank on purpose: it must reach the page's lookup unchanged.
  const std::string script = ui::PageCallScript(L"Fetch ", {L"x", L"\"y\""});
  EXPECT_NE(script.find("window[\"Fetch \"]"), std::string::npos);
  EXPECT_NE(script.find("f(\"x\",\"\\\"y\\\"\")"), std::string::npos);
}

TEST(BridgeScriptTest, CallArgumentsFromTheirJsonList) {
  const std::vector<ui::Variant> args = ui::ParseBridgeArgs(R"(["a\u4e2d",42,null,1.5,{"k":[true]},"-9"])");
  // Fatal on failure, because the checks below index up to args[5].
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0].vt, ui::Variant::String);
  EXPECT_EQ(args[0].bstrVal, L"a中");
  EXPECT_EQ(args[1].vt, ui::Variant::Int);
  EXPECT_EQ(args[1].lVal, 42);
  EXPECT_EQ(args[2].vt, ui::Variant::Empty);
  // 1.5 is no integer, so it is handed over as text.
  EXPECT_EQ(args[3].vt, ui::Variant::String);
  EXPECT_EQ(args[5].bstrVal, L"-9");
  // No list, or a number past 64 bits: no arguments at all.
  for (const char* bad : {"", "{}", "[1,", "\"x\"", "[18446744073709551615]"}) {
    EXPECT_TRUE(ui::ParseBridgeArgs(bad).empty()) << bad;
  }
}

TEST(BridgeScriptTest, OriginsOfUrls) {
  // The default port 443 goes while 8080 stays, and a user name before the host is dropped. Paths
  // never count, so a file URL comes out as its scheme alone. An address without "://" has no
  // origin and gives an empty string.
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {{"http://Store.Example:8080/v2/frame.htm?x", "http://store.example:8080"},
               {"https://a.example:443/", "https://a.example"},
               {"http://user@a.example/", "http://a.example"},
               {"file:///opt/pcskin/web/apps.htm", "file://"},
               {"quil-local://local/opt/x.htm", "quil-local://local"},
               {"about:blank", ""},
               // The host ends where the web engine ends it: a '\\' is a '/' there.
               {"http://other\\@store.example/x", "http://other"},
               {"https://other.example\\x@store.example", "https://other.example"},
               {" http://st\tore.exa\nmple/\n", "http://store.example"},
               {"http:\\\\store.example/", ""}};
  for (const auto& c : cases) EXPECT_EQ(ui::OriginOf(c.url), c.origin) << c.url;
}

// Plays both the control's event handler and the object that page calls reach, by returning itself
// from GetExternal.
class Recorder : public ui::CWebBrowserEventHandler, public ui::IExternalDispatch {
 public:
  ui::IExternalDispatch* GetExternal() override { return this; }
  void CommandStateChange(long command, bool enable) override {
    changes.push_back({command, enable});
  }
  plat::HRESULT GetIDsOfNames(const std::wstring& name, ui::DISPID* id) override {
    // One name is known, in any case or width; refusing the others here keeps them from reaching
    // Invoke.
    if (!ui::NamesEqualIgnoringCaseAndWidth(name, L"JudgeNetWork")) return ui::DISP_E_UNKNOWNNAME;
    *id = 3;
    return plat::S_OK;
  }
  // Counts the calls that got this far and answers the number 1, which the control passes to the
  // page as the text "1".
  plat::HRESULT Invoke(ui::DISPID, const std::vector<ui::Variant>&, ui::Variant* result) override {
    ++calls;
    *result = ui::Variant::FromInt(1);
    return plat::S_OK;
  }
  int calls = 0;
  std::vector<std::pair<long, bool>> changes;
};

TEST(BrowserControlTest, AnswersOnlyAllowedOriginsAndReportsHistory) {
  TestWindow window(LR"(<Window><WebBrowser name="web"/></Window>)");
  ASSERT_NE(window.Open(300, 200), nullptr);
  auto* web = window.Find<ui::CWebBrowserUI>(L"web");
  Recorder recorder;
  web->SetWebBrowserEventHandler(&recorder);
  web->SetAllowedOrigins({"http://127.0.0.1:8123"});
  // Another port is another origin, so 8124 gets no answer. "null" has no origin at all. The local
  // origin is answered though it is not in the list, and the last row has an allowed origin but a
  // name the dispatcher does not know.
  const struct {
    const char* origin;
    const wchar_t* name;
    std::string answer;
  } cases[] = {{"http://127.0.0.1:8123", L"JudgeNetWork", "1"},
               {"http://127.0.0.1:8124", L"JudgeNetWork", ""},
               {"null", L"JudgeNetWork", ""},
               {"quil-local://local", L"ｊｕｄｇｅＮｅｔＷｏｒｋ", "1"},
               {"http://127.0.0.1:8123", L"Unknown", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(web->OnExternalCall(c.origin, c.name, {}), c.answer) << c.origin;
  }
  // Only the first and fourth rows reach Invoke; a refused origin must not run anything.
  EXPECT_EQ(recorder.calls, 2);

  // The first page changes neither flag and so reports nothing. The second turns going back on;
  // returning to the first turns it off and going forward on. That makes the three changes
  // expected below, with back reported before forward.
  web->Navigate2(L"http://127.0.0.1:8123/a");
  web->Navigate2(L"http://127.0.0.1:8123/b");
  EXPECT_TRUE(web->CanGoBack());
  web->GoBack();
  EXPECT_TRUE(web->CanGoForward());
  EXPECT_EQ(web->GetUrl(), L"http://127.0.0.1:8123/a");
  const std::vector<std::pair<long, bool>> expected = {
      {ui::CSC_NAVIGATEBACK, true}, {ui::CSC_NAVIGATEBACK, false}, {ui::CSC_NAVIGATEFORWARD, true}};
  EXPECT_EQ(recorder.changes, expected);
  // A script is held until the page counts as loaded, so finding it in the view right after this
  // call shows that it was sent at once.
  EXPECT_EQ(web->InvokeMethod(L"SetTMSData", {L"x"}), plat::S_OK);
  auto* view = static_cast<ui::HeadlessWebView*>(web->GetWebView());
  ASSERT_EQ(view->Scripts().size(), 1u);
  EXPECT_EQ(view->Scripts()[0], ui::PageCallScript(L"SetTMSData", {L"x"}));
  plat::DestroyWindow(window.GetHWND());
}

}  // namespace
