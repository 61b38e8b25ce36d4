// Tests of HTTP GET and POST against a local server, and URI coding.
#include "foundation/web/http_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "foundation/web/endpoints.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/temp_folder.h"
#include "support/test_web_server.h"

namespace fs = std::filesystem;


// Of the statuses tried, 200 and 204 succeed; the redirect fails like the error codes, and no
// error body reaches the caller.
TEST(HttpGet, GivesTheBodyOnlyForSuccess) {
  TestWebServer server;
  const struct {
    int status;
    bool ok;
  } cases[] = {{200, true}, {204, true}, {401, false}, {404, false}, {500, false}, {302, false}};
  for (const auto& c : cases) {
    // A 204 reply has no body by the HTTP rules, so it succeeds with an empty response.
    server.SetReply("/page", {c.status, c.status == 204 ? "" : "body of " + std::to_string(c.status)});
    std::string response;
    EXPECT_EQ(HttpGet(server.Url("/page"), response), c.ok) << c.status;
    EXPECT_EQ(response, c.ok && c.status == 200 ? "body of 200" : "") << c.status;
  }
  // A body shorter than its Content-Length is not a success.
  server.SetReply("/short", {200, "0123456789", 100});
  std::string response;
  // Ten bytes arrive where a hundred were announced, and even those ten are withheld.
  EXPECT_FALSE(HttpGet(server.Url("/short"), response));
  EXPECT_EQ(response, "");
}

TEST(HttpGet, SendsPathAndQueryPercentEncoded) {
  TestWebServer server;
  // The reply is registered under the encoded path, so getting "ok" already shows that the space
  // and the two UTF-8 bytes were escaped.
  server.SetReply("/a%20b/%C3%A9", {200, "ok"});
  std::string response;
  ASSERT_TRUE(HttpGet(server.Url("/a b/\xC3\xA9?q=x y&r=%41&s=100%"), response));
  EXPECT_EQ(response, "ok");
  EXPECT_FALSE(HttpGet(server.Url(""), response));  // 404 for "/"
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // An escape that is already complete, %41, is sent as it stands rather than escaped twice, while
  // the lone percent sign at the end becomes %25.
  EXPECT_EQ(requests[0].uri, "/a%20b/%C3%A9?q=x%20y&r=%41&s=100%25");
  EXPECT_EQ(requests[1].uri, "/");
}

TEST(HttpGet, FetchesOnlyHttpAndHttps) {
  // Covers an empty text, one without a scheme, two other schemes and an http URL without a host.
  // The response keeps its old text in each case, so a caller must look at the return value.
  const std::string refused[] = {"", "no url", "ftp://127.0.0.1/x", "file:///etc/hostname", "http:///path"};
  for (const std::string& url : refused) {
    std::string response = "kept";
    EXPECT_FALSE(HttpGet(url, response)) << url;
    EXPECT_EQ(response, "kept");
  }
}

TEST(HttpPost, SendsTheBodyAndGivesTheAnswer) {
  TestWebServer server;
  server.SetReply("/search_driver.htm", {200, "{\"url\":\"x\"}"});
  std::string response;
  // The fourth argument decides whether the JSON content type is sent; the body goes out byte for
  // byte either way, and is not checked to be valid JSON.
  HttpPost(response, server.Url("/search_driver.htm"), "{'vid':1}", true, 0);
  EXPECT_EQ(response, "{\"url\":\"x\"}");
  HttpPost(response, server.Url("/search_driver.htm?k=v"), "plain", false, 2000000);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, "{'vid':1}");
  EXPECT_EQ(requests[1].uri, "/search_driver.htm?k=v");
  EXPECT_EQ(requests[1].content_type, "");
  EXPECT_EQ(requests[1].body, "plain");
}

// A failed POST neither clears the response nor puts the error page into it. A caller that reuses
// a string therefore still sees the earlier answer, and has to empty it first to tell the two
// apart.
TEST(HttpPost, FailuresLeaveTheResponseAsItIs) {
  TestWebServer server;
  server.SetReply("/denied", {401, "denied"});
  server.SetReply("/broken", {500, "error page"});
  std::string response;
  HttpPost(response, server.Url("/denied"), "x", true, 0);
  EXPECT_EQ(response, "");
  response = "kept";
  HttpPost(response, server.Url("/broken"), "x", true, 0);
  EXPECT_EQ(response, "kept");
  HttpPost(response, "ftp://127.0.0.1/x", "x", true, 0);
  EXPECT_EQ(response, "kept");
}

TEST(HttpPost, TimeOutEndsAStalledRequest) {
  TestWebServer server;
  server.SetReply("/slow", {200, "late", -1, true});
  std::string response = "kept";
  const auto start = std::chrono::steady_clock::now();
  // The time-out is in microseconds, so this request may take 0.3 s. The 15 s bound below leaves
  // room for a slow machine yet stays under the stall, so waiting for the server would fail the
  // test.
  HttpPost(response, server.Url("/slow"), "x", true, 300000);
  EXPECT_EQ(response, "kept");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // the server stalls 20 s
}

// A peer that sends a byte now and then never resets the per-read time-out; the request
// still ends at its deadline (the whole body would take 10 s), over http and https.
TEST(HttpHelpers, ATricklingServerEndsAtTheDeadline) {
  TempFolder folder;
  ASSERT_TRUE(MakeSelfSignedCertificate(folder / "cert.pem", folder / "key.pem"));
  // The secure server's certificate is self-signed. Unless it is trusted here, the https requests
  // would fail at once in the handshake and the deadline would go untested.
  setenv("QUIL_CA_FILE", (folder / "cert.pem").c_str(), 1);
  TestWebServer plain;
  TestWebServer secure(folder / "cert.pem", folder / "key.pem");
  for (TestWebServer* server : {&plain, &secure}) {
    SCOPED_TRACE(server->Url("/"));
    // One hundred bytes at 100 ms each make the 10 s; the limit of 500000 microseconds passes
    // after about five of them.
    TestWebServer::Reply trickle{200, std::string(100, 'x')};
    trickle.trickle_ms = 100;
    server->SetReply("/trickle", trickle);
    // The chunked form carries no Content-Length, so the deadline is tried on both ways of reading
    // a body.
    trickle.chunked = true;
    server->SetReply("/trickle-chunked", trickle);
    std::string response;
    EXPECT_FALSE(HttpGet(server->Url("/trickle"), response, 500000));
    EXPECT_FALSE(HttpGet(server->Url("/trickle-chunked"), response, 500000));
    EXPECT_EQ(response, "");
    response = "kept";
    HttpPost(response, server->Url("/trickle"), "{}", true, 500000);
    EXPECT_EQ(response, "kept");
  }
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("QUIL_CA_FILE");
}

// Bodies are read up to a limit: beyond it the request fails, with or without a length.
TEST(HttpHelpers, BodiesBeyondTheLimitFail) {
  TestWebServer server;
  // The limit is 1000 bytes and inclusive: 1000 pass and 1001 fail. A chunked body announces no
  // size, so its excess can show only while it is being read.
  const struct {
    size_t size;
    bool chunked;
    bool ok;
  } cases[] = {{1000, false, true}, {1001, false, false}, {1000, true, true},
               {1001, true, false}, {50000, true, false}, {0, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
    TestWebServer::Reply reply{200, std::string(c.size, 'b')};
    reply.chunked = c.chunked;
    server.SetReply("/body", reply);
    std::string response = "kept";
    EXPECT_EQ(HttpGet(server.Url("/body"), response, 0, 1000), c.ok);
    // The empty body matters here: it is a success, so it must replace "kept" with nothing,
    // whereas a failure leaves "kept" in place.
    EXPECT_EQ(response, c.ok ? reply.body : "kept");
    response = "kept";
    HttpPost(response, server.Url("/body"), "{}", true, 0, 1000);
    EXPECT_EQ(response, c.ok ? reply.body : "kept");
  }
}

TEST(HttpHelpers, HttpsTrustsOnlyKnownCertificates) {
  TempFolder folder;
  ASSERT_TRUE(MakeSelfSignedCertificate(folder / "cert.pem", folder / "key.pem"));
  TestWebServer server(folder / "cert.pem", folder / "key.pem");
  server.SetReply("/checkVersion.htm", {200, "secure"});

  // Starts from no extra trust, whatever the surrounding environment set. The same server is
  // refused now and accepted after the variable is set, so the setting must take effect between
  // requests of one process.
  unsetenv("QUIL_CA_FILE");
  std::string response;
  EXPECT_FALSE(HttpGet(server.Url("/checkVersion.htm"), response));
  EXPECT_EQ(response, "");

  setenv("QUIL_CA_FILE", (folder / "cert.pem").c_str(), 1);
  EXPECT_TRUE(HttpGet(server.Url("/checkVersion.htm"), response));
  EXPECT_EQ(response, "secure");
  std::string posted;
  HttpPost(posted, server.Url("/checkVersion.htm"), "{}", true, 0);
  EXPECT_EQ(posted, "secure");
  unsetenv("QUIL_CA_FILE");
}

TEST(UriHelpers, EncodeWithExtraReservedCharacters) {
  // Spaces and non-ASCII bytes are escaped even with an empty reserved list; plus and equals pass
  // through unless listed, as the last two rows show with the same text.
  const struct {
    std::string reserved, text;
    std::wstring encoded;
  } cases[] = {
      {"+#&%", "  AB+C#D&E%F", L"%20%20AB%2BC%23D%26E%25F"},
      {"", "\xE6\x89\x8B\xE6\x9C\xBA app", L"%E6%89%8B%E6%9C%BA%20app"},
      {"", "a+b=c", L"a+b=c"},
      {"=", "a+b=c", L"a+b%3Dc"},
  };
  for (const auto& c : cases) {
    // The old text shows that the result replaces the output instead of being appended.
    std::wstring out = L"old";
    UriEncode(c.reserved, out, c.text);
    EXPECT_EQ(out, c.encoded) << c.text;
  }
}

TEST(UriHelpers, DecodeKeepsPlusAndRefusesBrokenEscapes) {
  std::string out;
  UriDecode("a%20b+c%E6%89%8B", out);
  EXPECT_EQ(out, "a b+c\xE6\x89\x8B");
  // A broken escape rejects the whole text: for "abc%4" not even the good "abc" is delivered.
  for (const std::string broken : {"%zz", "abc%", "abc%4"}) {
    out = "kept";
    UriDecode(broken, out);
    EXPECT_EQ(out, "kept") << broken;
  }
}

TEST(HasDefaultRoute, LooksForARouteToEverywhere) {
  TempFolder folder;
  const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string local = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  // The default route is the row whose destination and mask are both zero; it comes last in the
  // table, so the search must go past the local row.
  const std::string fallback = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  setenv("QUIL_NET_ROUTE", (folder / "route").c_str(), 1);
  EXPECT_FALSE(HasDefaultRoute());  // no table
  // The temporary stream is closed at the end of the statement, so the table is complete on disk
  // before HasDefaultRoute reads it.
  std::ofstream(folder / "route") << head << local;
  EXPECT_FALSE(HasDefaultRoute());
  std::ofstream(folder / "route") << head << local << fallback;
  EXPECT_TRUE(HasDefaultRoute());
  unsetenv("QUIL_NET_ROUTE");
}

TEST(EndpointUrls, BaseAndPathMeetAtOneSlash) {
  // Surplus slashes at the joint shrink to one and a missing one is added, but a path that is
  // empty or starts with a question mark gets none. Slashes inside the query are left alone.
  const struct {
    std::string base, path, url;
  } cases[] = {
      {"http://h/store/", "/v2/a.do", "http://h/store/v2/a.do"},
      {"http://h/store", "/v2/a.do", "http://h/store/v2/a.do"},
      {"http://h/store/", "v2/a.do", "http://h/store/v2/a.do"},
      {"http://h:8080", "v2/a.do?x=//y", "http://h:8080/v2/a.do?x=//y"},
      {"http://h//", "//help/", "http://h/help/"},
      {"http://h/stat.php", "?k=1", "http://h/stat.php?k=1"},
      {"http://h/", "", "http://h/"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinUrl(c.base, c.path), c.url) << c.base << " + " << c.path;

  // An endpoint that is not configured names no URL, not a bare path.
  ScopedUserFolders folders;
  // Only the store endpoint is configured, which leaves the feedback endpoint to show the empty
  // result.
  std::ofstream(folders.UseProgramFolder() + "/endpoints.ini") << "[Endpoints]\nStoreWeb=http://127.0.0.1:9/store/\n";
  EXPECT_EQ(EndpointUrl(kEndpointStoreWeb, "/v2/doGetRecommendApp.do"), "http://127.0.0.1:9/store/v2/doGetRecommendApp.do");
  EXPECT_EQ(EndpointUrl(kEndpointFeedback, "/pcFeedBack.htm"), "");
}
