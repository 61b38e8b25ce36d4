// Windows across processes: real peer processes over the real sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/window/wnd_transport.h"

using namespace plat;

namespace {

constexpr UINT kRecord = WM_USER + 20;  // the test window returns wParam + lParam

// Guards g_received, which the window procedure fills and the tests read through Received.
std::mutex g_mutex;
std::vector<std::pair<ULONG_PTR, std::string>> g_received;

// Records dwData with a copy of the bytes for WM_COPYDATA. kRecord is answered but leaves no
// record, so tests judge it by its reply.
LRESULT TestProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    std::lock_guard lock(g_mutex);
    g_received.emplace_back(data->dwData, std::string(static_cast<const char*>(data->lpData),
                                                      data->cbData));
    // A fixed answer that raw replies can be checked against: 77 is 0x4D, the first byte of the
    // little-endian result.
    return 77;
  }
  if (message == kRecord) return static_cast<LRESULT>(wparam) + lparam;
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// A window that takes kRecord from other processes.
HWND MakeWindow(const wchar_t* class_name, const wchar_t* title) {
  WNDCLASS window_class;
  window_class.lpfnWndProc = TestProc;
  window_class.lpszClassName = class_name;
  RegisterClass(&window_class);
  const HWND hwnd = CreateWindowEx(0, class_name, title, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // Program messages from other processes are dropped unless the window allows their code, so
  // without this call a kRecord frame would get no answer.
  if (hwnd) ChangeWindowMessageFilterEx(hwnd, kRecord, MSGFLT_ALLOW);
  return hwnd;
}

// Hands out a copy, so the caller can compare it while further messages arrive.
std::vector<std::pair<ULONG_PTR, std::string>> Received() {
  std::lock_guard lock(g_mutex);
  return g_received;
}

// A wnd_peer process.
class Peer {
 public:
  // Starts the program with its own window's class and title, followed by those of this process's
  // test window, which it sends its reports to. A null mode ends the argument list early. The
  // constructor waits up to 10 s for the line "ready"; callers must check ready(), as a failed
  // start does not throw.
  Peer(const std::string& class_name, const std::string& title, const char* mode = nullptr) {
    int out[2];
    // Both ends close at exec, except for the copy that dup2 puts on descriptor 1, which does not
    // inherit the flag. The peer therefore holds the pipe through its standard output alone.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const std::string program = std::string(QUIL_TEST_BIN_DIR) + "/wnd_peer";
      ::execl(program.c_str(), program.c_str(), class_name.c_str(), title.c_str(), "QuilTestWnd",
              "test window", mode, nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own writing end, so a child that dies early ends the pipe: poll
    // returns, read gives 0, and the test need not sit out the 10 s.
    pollfd wait{out[0], POLLIN, 0};
    // Zeroed, and read with one byte less than its size, so the text always has a terminator.
    char line[16] = {};
    ready_ = ::poll(&wait, 1, 10000) == 1 && ::read(out[0], line, sizeof line - 1) > 0 &&
             std::string(line) == "ready\n";
    ::close(out[0]);
  }
  // Wait sets pid_ to -1, so a peer that was already killed or waited for is not signalled again
  // under a process id that may have been reused.
  ~Peer() {
    if (pid_ > 0) Kill();
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // SIGKILL cannot be caught, so the peer gets no chance to remove its socket; the stale socket
  // test depends on that.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  // Returns the raw wait status, where 0 means a normal exit with code 0. Call it once for a
  // process, since it reaps it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class WindowTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The list is global and outlives a test, so it is emptied before the new window can receive
      // anything.
      std::lock_guard lock(g_mutex);
      g_received.clear();
    }
    self_ = MakeWindow(L"QuilTestWnd", L"test window");
    ASSERT_NE(self_, nullptr);
  }
  // Destroys whatever self_ holds at the end; a test that destroys the window itself must replace
  // or clear self_.
  void TearDown() override {
    DestroyWindow(self_);
  }
  // Gives the path at which the window is expected to be published, so tests can look at the file
  // or connect without going through FindWindow.
  std::string SocketPath(const wchar_t* class_name, const wchar_t* title) const {
    return dir_ + "/" + detail::WindowSocketName(class_name, title);
  }
  ScopedUserFolders folders_;
  // Members are initialised in order of declaration, so folders_ has to stay above this line.
  const std::string dir_ = folders_.runtime();
  HWND self_ = nullptr;
};

// Returns a descriptor the caller must close, or -1 if nothing listens at the path.
int ConnectRaw(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes the low byte first, whatever the byte order of the machine: kRecord is 0x414 and becomes
// 14 04 00 00.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds a header of 4+4+4+8+8+8+4 = 40 bytes, then appends the payload. Nothing is checked here,
// and cb_data is passed apart from bytes, so a test can claim a length that does not match. The
// tests use op 1 for a send, which is answered, and op 2 for a post.
std::string RawRequest(std::uint32_t magic, std::uint32_t op, std::uint32_t message,
                       std::uint64_t wparam, std::int64_t lparam, std::uint64_t dw_data,
                       std::uint32_t cb_data, const std::string& bytes) {
  std::string out;
  PutLe(out, magic, 4);
  PutLe(out, op, 4);
  PutLe(out, message, 4);
  PutLe(out, wparam, 8);
  PutLe(out, static_cast<std::uint64_t>(lparam), 8);
  PutLe(out, dw_data, 8);
  PutLe(out, cb_data, 4);
  return out + bytes;
}

// Writes a request and reads what comes back until the receiver closes (5 s at most).
std::string Exchange(const std::string& path, const std::string& request) {
  // A failed connection gives a text of its own, so it cannot be mistaken for a refusal, which
  // yields an empty reply.
  const int fd = ConnectRaw(path);
  if (fd < 0) return "no connection";
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test program.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[64];
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    // Nothing to read yet, so messages are handled first, then the socket is waited on for 5 ms,
    // in turns. A plain blocking read would hang, because the window that must answer lives on
    // this same thread.
    if (::poll(&wait, 1, 0) == 0) {
      // Answers need this thread's loop: the test window lives on it.
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      if (::poll(&wait, 1, 5) == 0) continue;
    }
    const auto got = ::read(fd, buffer, sizeof buffer);
    // 0 means the receiver closed and a negative value is an error such as a reset; both end the
    // loop with the bytes received so far.
    if (got <= 0) break;
    reply.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return reply;
}

}  // namespace

TEST(WindowSocketName, IsFnv1aOfClassUnitSeparatorTitle) {
  // The expected names are written out because every process must derive the same file name from a
  // class and title. The second case pins how text outside ASCII is encoded.
  EXPECT_EQ(detail::WindowSocketName(L"{78F43A0D-31C8-46BE-932E-E6CAC346BB0E}",
                                     L"QUILPHONEWORKERWINDOW"),
            "wnd-ed8bf1ef1af87295.sock");
  EXPECT_EQ(detail::WindowSocketName(L"助手", L"é"), "wnd-d3785a06a4602006.sock");
}

TEST_F(WindowTransport, PublishedFilesFollowTheWindow) {
  const std::string sock = SocketPath(L"QuilTestWnd", L"test window");
  struct stat info {};
  ASSERT_EQ(::stat(sock.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Removing five characters takes off ".sock", so the description file shares its stem with the
  // socket.
  std::ifstream in(sock.substr(0, sock.size() - 5) + ".info");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "QuilTestWnd\ntest window\n");

  // A second window of the same name stays local until the first is destroyed.
  HWND second = MakeWindow(L"QuilTestWnd", L"test window");
  const std::string request = RawRequest(0x314D5751, 1, kRecord, 2, 3, 0, 0, "");
  // 2 + 3 = 5 as eight little-endian bytes. The explicit length is needed because the literal
  // contains zero bytes.
  EXPECT_EQ(Exchange(sock, request), std::string("\x05\0\0\0\0\0\0\0", 8));
  DestroyWindow(self_);
  // The fixture must now own the second window, as the first handle is dead.
  self_ = second;
  EXPECT_EQ(Exchange(sock, request).size(), 8u);  // the successor took the name

  // Renaming moves the publication; destroying removes it.
  ASSERT_TRUE(SetWindowText(second, L"renamed"));
  const std::string renamed = SocketPath(L"QuilTestWnd", L"renamed");
  EXPECT_NE(::access(sock.c_str(), F_OK), 0);
  EXPECT_EQ(::access(renamed.c_str(), F_OK), 0);
  DestroyWindow(second);
  self_ = nullptr;
  EXPECT_NE(::access(renamed.c_str(), F_OK), 0);
  EXPECT_NE(::access((renamed.substr(0, renamed.size() - 5) + ".info").c_str(), F_OK), 0);
}

TEST_F(WindowTransport, RawFramesAreCheckedBeforeDelivery) {
  const std::string sock = SocketPath(L"QuilTestWnd", L"test window");
  // WM_COPYDATA: the receiver builds the COPYDATASTRUCT; the reply is the i64 result.
  EXPECT_EQ(Exchange(sock, RawRequest(0x314D5751, 1, WM_COPYDATA, 0x7402, 0, 0x7402, 3, "abc")),
            std::string("\x4D\0\0\0\0\0\0\0", 8));
  // A negative result keeps its sign.
  EXPECT_EQ(Exchange(sock, RawRequest(0x314D5751, 1, kRecord, 2, -7, 0, 0, "")),
            std::string("\xFB\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // Each request departs from a good one in one respect. The short payload claims 10 bytes and
  // brings 3; the short header is cut to 30 of its 40 bytes. Exchange shuts its writing side, so
  // the receiver learns that no more will follow.
  const struct {
    const char* what;
    std::string request;
  } refused[] = {
      {"bad magic", RawRequest(0x314D5752, 1, WM_COPYDATA, 1, 0, 1, 3, "xyz")},
      {"bad op", RawRequest(0x314D5751, 3, WM_COPYDATA, 1, 0, 1, 3, "xyz")},
      {"short payload", RawRequest(0x314D5751, 1, WM_COPYDATA, 1, 0, 1, 10, "xyz")},
      {"huge payload", RawRequest(0x314D5751, 1, WM_COPYDATA, 1, 0, 1, 0xFFFFFFFF, "xyz")},
      {"short header", RawRequest(0x314D5751, 1, WM_COPYDATA, 1, 0, 1, 0, "").substr(0, 30)},
      {"posted WM_COPYDATA", RawRequest(0x314D5751, 2, WM_COPYDATA, 1, 0, 1, 3, "xyz")},
  };
  for (const auto& c : refused) EXPECT_EQ(Exchange(sock, c.request), "") << c.what;
  // Just the first message is recorded, so none of the refused frames got as far as the window
  // procedure.
  EXPECT_EQ((Received()),
            (std::vector<std::pair<ULONG_PTR, std::string>>{{0x7402, "abc"}}));
}

TEST_F(WindowTransport, TwoProcessesExchangeCopyDataBothWays) {
  Peer peer("QuilPeerWnd", "peer window");
  ASSERT_TRUE(peer.ready());
  const HWND remote = FindWindow(L"QuilPeerWnd", L"peer window");
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(IsWindow(remote));
  EXPECT_EQ(FindWindow(nullptr, L"peer window"), remote);
  EXPECT_EQ(FindWindow(L"QuilPeerWnd", nullptr), remote);
  EXPECT_EQ(FindWindow(L"QuilPeerWnd", L"other title"), nullptr);
  wchar_t title[32];
  // "peer window" has 11 characters, so the title of a window in another process can be read here.
  EXPECT_EQ(GetWindowText(remote, title, 32), 11);

  // The peer sends the bytes back to this thread's window while this send waits.
  std::string payload(1024, '\0');
  // The values wrap at 256 and include zero bytes, at i = 0 and i = 256 for example, so a transfer
  // that treated the payload as text would cut it short.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  COPYDATASTRUCT data{0x100, static_cast<DWORD>(payload.size()), payload.data()};
  EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0x100, reinterpret_cast<LPARAM>(&data)), 1024);
  ASSERT_EQ(Received().size(), 1u);
  // The echo is marked 0x101, one above the 0x100 that was sent. It is already recorded when the
  // send returns, since this thread handled it while waiting.
  EXPECT_EQ(Received()[0], std::make_pair(ULONG_PTR{0x101}, payload));

  DWORD_PTR result = 0;
  COPYDATASTRUCT empty{5, 0, nullptr};
  EXPECT_EQ(SendMessageTimeout(remote, WM_COPYDATA, 5, reinterpret_cast<LPARAM>(&empty),
                               SMTO_NORMAL, 3000, &result),
            1);
  // The result comes back in an unsigned variable, so it is cast to a signed type before the
  // comparison.
  EXPECT_EQ(static_cast<LRESULT>(result), -1);  // arrived as lpData null

  EXPECT_TRUE(PostMessage(remote, WM_USER + 9, 12, -34));
  ASSERT_TRUE(PumpUntil([] { return Received().size() == 2; }));
  // The peer reports a post as text under 0x102; the -34 shows that the sign of lParam survives
  // the crossing.
  EXPECT_EQ(Received()[1], std::make_pair(ULONG_PTR{0x102}, std::string("post 12 -34")));
}

TEST_F(WindowTransport, ProgramMessagesFromOtherProcessesReachOnlyTheCodesTheWindowAllows) {
  // Raw frames to this process's window: it allows kRecord and no other program message;
  // messages below WM_USER are not filtered. A refused send is answered by the closed
  // connection alone.
  const std::string sock = SocketPath(L"QuilTestWnd", L"test window");
  const std::string record = RawRequest(0x314D5751, 1, kRecord, 2, 3, 0, 0, "");
  EXPECT_EQ(Exchange(sock, record), std::string("\x05\0\0\0\0\0\0\0", 8));
  // One code above the allowed one: the permission covers a single message, not a range.
  EXPECT_EQ(Exchange(sock, RawRequest(0x314D5751, 1, kRecord + 1, 2, 3, 0, 0, "")), "");
  EXPECT_EQ(Exchange(sock, RawRequest(0x314D5751, 1, 0xC010, 0, 0x1234, 0, 0, "")), "");
  // A delivered message with result 0 is answered by eight zero bytes, which tells it apart from a
  // refusal without a reply.
  EXPECT_EQ(Exchange(sock, RawRequest(0x314D5751, 1, WM_NULL, 0, 0, 0, 0, "")), std::string(8, '\0'));
  ASSERT_TRUE(ChangeWindowMessageFilterEx(self_, kRecord, MSGFLT_DISALLOW));
  EXPECT_EQ(Exchange(sock, record), "");
  // Allowed once more, so that the refusal after the reset is due to the reset and not to the
  // earlier MSGFLT_DISALLOW.
  ASSERT_TRUE(ChangeWindowMessageFilterEx(self_, kRecord, MSGFLT_ALLOW));
  ASSERT_TRUE(ChangeWindowMessageFilterEx(self_, MSGFLT_RESET, MSGFLT_RESET));
  EXPECT_EQ(Exchange(sock, record), "");

  // A peer process's window drops its own message, sent or posted from here, and takes the
  // ones it allows; the post that comes first is never handled.
  Peer peer("QuilPeerWnd", "peer window");
  ASSERT_TRUE(peer.ready());
  const HWND remote = FindWindow(L"QuilPeerWnd", L"peer window");
  ASSERT_NE(remote, nullptr);
  // The post reports success although the peer drops it: the filter is applied at the receiving
  // end, and a post brings no answer back.
  EXPECT_TRUE(PostMessage(remote, WM_USER + 11, 1, 2));
  EXPECT_EQ(SendMessage(remote, WM_USER + 11, 0, 0), 0);
  EXPECT_TRUE(PostMessage(remote, WM_USER + 9, 5, 6));
  ASSERT_TRUE(PumpUntil([] { return !Received().empty(); }));
  // Had the earlier post been handled, its report would stand first, because it was posted first.
  EXPECT_EQ(Received(), (std::vector<std::pair<ULONG_PTR, std::string>>{{0x102, "post 5 6"}}));
  EXPECT_TRUE(IsWindow(remote));
}

TEST_F(WindowTransport, SendTimeoutToAReceiverThatDoesNotAnswer) {
  Peer peer("QuilPeerWnd", "hung", "hang");
  ASSERT_TRUE(peer.ready());
  const HWND remote = FindWindow(L"QuilPeerWnd", L"hung");
  ASSERT_NE(remote, nullptr);
  DWORD_PTR result = 5;
  const auto start = GetTickCount64();
  // The peer runs in its "hang" mode and gives no answer, so the 200 ms limit has to end the call.
  // The bounds below check that it is neither cut short nor much exceeded.
  EXPECT_EQ(SendMessageTimeout(remote, WM_USER + 4, 0, 0, SMTO_NORMAL, 200, &result), 0);
  const auto elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 200u);
  EXPECT_LT(elapsed, 3000u);
  EXPECT_EQ(result, 0u);
}

TEST_F(WindowTransport, SlowReceiverTimesOutThenAnswersTheNext) {
  Peer peer("QuilPeerWnd", "slow");
  ASSERT_TRUE(peer.ready());
  const HWND remote = FindWindow(L"QuilPeerWnd", L"slow");
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeout(remote, WM_USER + 4, 300, 0, SMTO_NORMAL, 50, &result), 0);
  // The peer may still be busy with the previous message, so this call gets a limit well above the
  // 300 ms that one takes.
  EXPECT_EQ(SendMessageTimeout(remote, WM_USER + 4, 0, 0, SMTO_NORMAL, 3000, &result), 1);
  EXPECT_EQ(result, 1u);

  // Busy with a posted message: a send it never started is withdrawn when the sender gives
  // up, so its echo never comes back.
  ASSERT_TRUE(PostMessage(remote, WM_USER + 10, 300, 0));
  // This record shows that the peer has begun the posted message, so the following send reaches it
  // while it is busy.
  ASSERT_TRUE(PumpUntil([] { return Received().size() == 1; }));
  COPYDATASTRUCT data{0x100, 4, const_cast<char*>("echo")};
  EXPECT_EQ(SendMessageTimeout(remote, WM_COPYDATA, 0x100, reinterpret_cast<LPARAM>(&data),
                               SMTO_NORMAL, 50, &result),
            0);
  // Returns once the peer is free again, so an echo of the abandoned message would be under way by
  // now; the 100 ms of pumping give it time to arrive.
  EXPECT_EQ(SendMessage(remote, WM_USER + 4, 0, 0), 1);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(WindowTransport, ReceiverThatRestartsIsFoundAgain) {
  // Held by pointer so that a second process with the same names can take its place within the
  // test.
  auto peer = std::make_unique<Peer>("QuilPeerWnd", "restarting");
  ASSERT_TRUE(peer->ready());
  HWND remote = FindWindow(L"QuilPeerWnd", L"restarting");
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(PostMessage(remote, WM_CLOSE, 0, 0));
  EXPECT_EQ(peer->Wait(), 0);  // a clean exit removes the socket
  EXPECT_FALSE(IsWindow(remote));
  EXPECT_EQ(FindWindow(L"QuilPeerWnd", L"restarting"), nullptr);
  EXPECT_EQ(::access(SocketPath(L"QuilPeerWnd", L"restarting").c_str(), F_OK), -1);
  COPYDATASTRUCT data{0x100, 2, const_cast<char*>("hi")};
  // The old handle stays usable as an argument but leads nowhere, so the send gives 0 instead of
  // hanging.
  EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);

  // The new peer is started before the old object is deleted. That does no harm, because Wait has
  // already cleared the old pid_ and its destructor signals nobody.
  peer = std::make_unique<Peer>("QuilPeerWnd", "restarting");
  ASSERT_TRUE(peer->ready());
  remote = FindWindow(L"QuilPeerWnd", L"restarting");
  ASSERT_NE(remote, nullptr);
  // The answer 2 is the length of "hi". It takes a new FindWindow, because the earlier handle
  // belonged to the process that ended.
  EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 2);
}

TEST_F(WindowTransport, StaleSocketOfAKilledProcessIsReplaced) {
  const std::string sock = SocketPath(L"QuilPeerWnd", L"killed");
  {
    Peer peer("QuilPeerWnd", "killed");
    ASSERT_TRUE(peer.ready());
    peer.Kill();
  }
  ASSERT_EQ(::access(sock.c_str(), F_OK), 0);  // left behind
  // The file exists but no process listens behind it, so neither the search by both names nor the
  // one by title alone may report a window.
  EXPECT_EQ(FindWindow(L"QuilPeerWnd", L"killed"), nullptr);
  EXPECT_EQ(FindWindow(nullptr, L"killed"), nullptr);

  // A window of this process takes the name over.
  HWND local = MakeWindow(L"QuilPeerWnd", L"killed");
  ASSERT_NE(local, nullptr);
  // 1 + 1 = 2 comes from this process's window, so the leftover socket was replaced by a listening
  // one.
  EXPECT_EQ(Exchange(sock, RawRequest(0x314D5751, 1, kRecord, 1, 1, 0, 0, "")),
            std::string("\x02\0\0\0\0\0\0\0", 8));
  // Frees the name again, so that the next process can publish under it.
  DestroyWindow(local);
  // So does a new process.
  Peer again("QuilPeerWnd", "killed");
  ASSERT_TRUE(again.ready());
  HWND remote = FindWindow(L"QuilPeerWnd", L"killed");
  ASSERT_NE(remote, nullptr);
  COPYDATASTRUCT data{1, 3, const_cast<char*>("abc")};
  EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 1, reinterpret_cast<LPARAM>(&data)), 3);
}

TEST_F(WindowTransport, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  // Looked up before the fork, so the child has just the change of identity and the connection
  // left to do.
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string sock = SocketPath(L"QuilTestWnd", L"test window");
  // Open the way to the socket so that only the peer check stands in the way.
  ::chmod(folders_.path().c_str(), 0755);
  ::chmod(dir_.c_str(), 0755);
  ::chmod(sock.c_str(), 0777);
  const std::string request = RawRequest(0x314D5751, 1, WM_COPYDATA, 1, 0, 1, 3, "bad");
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first, since after setuid the process no longer has the right to
    // change it. Codes 10, 11 and 13 show which step went wrong, and _exit leaves the child
    // without running the test program's exit handlers.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
    const int fd = ConnectRaw(sock);
    if (fd < 0) ::_exit(11);
    // Refused: the receiver closes, before or after the request was written; no answer.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) ::_exit(0);
    char reply[8];
    ::_exit(::read(fd, reply, sizeof reply) <= 0 ? 0 : 13);
  }
  int status = -1;
  // Pump meanwhile: a delivered message would reach the window here.
  ASSERT_TRUE(PumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child may be gone before a message would have been delivered, so the loop runs on for a
  // while before the list is checked.
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(Received().empty());
}

namespace {

std::atomic<int> g_timer_calls{0};

void CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timer_calls; }

// The process's resident memory in bytes.
size_t ResidentBytes() {
  // statm counts in pages and its second number is the resident part, so it is multiplied by the
  // page size.
  std::ifstream in("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  in >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// User and system CPU time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain spaces or brackets, so counting
  // starts after the last ')'. Skipping two characters leads to field 3 of the line.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Numbered as in the stat line: field 14 is user time and 15 is system time, and the fields
  // before them are read and dropped.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace

TEST_F(WindowTransport, MessagesCarryingPointersNeverCrossAProcess) {
  const std::string sock = SocketPath(L"QuilTestWnd", L"test window");
  // Addresses in this (the receiving) process, as a same-user attacker would guess them.
  const auto timer_proc = reinterpret_cast<std::int64_t>(&CountTimer);
  const wchar_t* taken_over = L"taken over";
  // Its address is sent as the target of WM_GETTEXT, so a delivered message would overwrite this
  // text.
  wchar_t buffer[16] = L"untouched";
  const struct {
    const char* what;
    std::string request;
  } refused[] = {
      {"posted WM_TIMER with a procedure", RawRequest(0x314D5751, 2, WM_TIMER, 1, timer_proc, 0, 0, "")},
      {"WM_SETTEXT", RawRequest(0x314D5751, 1, WM_SETTEXT, 0, reinterpret_cast<std::int64_t>(taken_over), 0, 0, "")},
      {"WM_GETTEXT", RawRequest(0x314D5751, 1, WM_GETTEXT, 16, reinterpret_cast<std::int64_t>(buffer), 0, 0, "")},
      {"WM_CREATE", RawRequest(0x314D5751, 1, WM_CREATE, 0, 0x1000, 0, 0, "")},
  };
  for (const auto& c : refused) EXPECT_EQ(Exchange(sock, c.request), "") << c.what;
  // A post gets no reply even when it is accepted, so the empty answer proves little for WM_TIMER.
  // Pumping would dispatch it if it had reached the queue.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(g_timer_calls, 0);
  wchar_t title[32];
  GetWindowText(self_, title, 32);
  EXPECT_STREQ(title, L"test window");
  EXPECT_STREQ(buffer, L"untouched");

  // Within the process too, DispatchMessage calls only a procedure SetTimer registered.
  ASSERT_TRUE(PostMessage(self_, WM_TIMER, 7, timer_proc));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(g_timer_calls, 0);
  // The same id 7 and the same procedure as in the post above, now registered, so the calls begin.
  ASSERT_EQ(SetTimer(self_, 7, 10, CountTimer), 7u);
  EXPECT_TRUE(PumpUntil([] { return g_timer_calls > 0; }));
  KillTimer(self_, 7);

  // The sender refuses them before anything is written.
  Peer peer("QuilPeerWnd", "peer window");
  ASSERT_TRUE(peer.ready());
  const HWND remote = FindWindow(L"QuilPeerWnd", L"peer window");
  ASSERT_NE(remote, nullptr);
  EXPECT_FALSE(PostMessage(remote, WM_TIMER, 1, timer_proc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SendMessage(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(taken_over)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(PostMessage(remote, WM_TIMER, 1, 0));  // a plain timer id is a value
}

TEST_F(WindowTransport, PostToAWindowThatStoppedTakingMessagesFailsAtOnce) {
  Peer peer("QuilPeerWnd", "hung", "hang");
  ASSERT_TRUE(peer.ready());
  const HWND remote = FindWindow(L"QuilPeerWnd", L"hung");
  ASSERT_NE(remote, nullptr);
  // Its backlog fills up; from then on every post fails as a full queue would, none blocks.
  int posted = 0;
  while (posted < 20000 && PostMessage(remote, WM_USER + 9, 1, 2)) ++posted;
  EXPECT_GT(posted, 64);
  // Staying below the cap means that a failed post ended the loop, so the error read next belongs
  // to that failure.
  EXPECT_LT(posted, 20000);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  EXPECT_FALSE(PostMessage(remote, WM_USER + 9, 1, 2));
  // Busy is not gone: it is still found, and keeps its name.
  EXPECT_TRUE(IsWindow(remote));
  // The peer keeps the published name; this window can be found under it within this process
  // alone, until it is destroyed.
  HWND local = MakeWindow(L"QuilPeerWnd", L"hung");
  EXPECT_EQ(FindWindow(L"QuilPeerWnd", L"hung"), local);  // this process's own come first
  DestroyWindow(local);
  EXPECT_NE(FindWindow(L"QuilPeerWnd", L"hung"), nullptr);
}

TEST_F(WindowTransport, HeadersClaimingLargePayloadsCostNothingUntilTheBytesArrive) {
  const std::string sock = SocketPath(L"QuilTestWnd", L"test window");
  // Claims 64 MiB and brings none of it, so the receiver is left waiting for the payload.
  const std::string header = RawRequest(0x314D5751, 1, WM_COPYDATA, 1, 0, 1, 64u << 20, "");
  const size_t before = ResidentBytes();
  std::vector<int> connections;
  for (int i = 0; i < 8; ++i) {
    const int fd = ConnectRaw(sock);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(header.size()));
    connections.push_back(fd);
  }
  PumpUntil([] { return false; }, 300);  // the owner thread accepts and reads the headers
  // The eight headers claim 512 MiB together. The limit is the size of a single claim, so filling
  // even one buffer to its announced size would fail the test.
  EXPECT_LT(ResidentBytes(), before + (64u << 20));
  for (const int fd : connections) ::close(fd);

  // A payload that does arrive, in pieces, is delivered whole.
  const int fd = ConnectRaw(sock);
  const std::string payload(300000, 'p');
  const std::string request = RawRequest(0x314D5751, 1, WM_COPYDATA, 9, 0, 9,
                                         static_cast<std::uint32_t>(payload.size()), payload);
  // 40 + 300000 bytes go out in five pieces, four of 70000 and one of 20040. Pumping in between
  // makes the owner read a part at a time and keep its place.
  for (size_t sent = 0; sent < request.size(); sent += 70000) {
    const auto piece = request.substr(sent, 70000);
    ASSERT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
    PumpUntil([] { return false; }, 5);
  }
  ASSERT_TRUE(PumpUntil([] { return !Received().empty(); }));
  // The first record is this payload, so none of the unfinished requests was delivered.
  EXPECT_EQ(Received()[0], std::make_pair(ULONG_PTR{9}, payload));
  ::close(fd);
}

TEST_F(WindowTransport, OwnerOutOfDescriptorsRestsAndAcceptsOnceItHasThemAgain) {
  Peer peer("QuilPeerWnd", "at its limit", "fdlimit");
  ASSERT_TRUE(peer.ready());
  // Waits in the peer's backlog: accept fails with EMFILE until the peer frees its
  // descriptors, 2 s after it started.
  const int fd = ConnectRaw(SocketPath(L"QuilPeerWnd", L"at its limit"));
  // Connecting and writing succeed before the peer accepts, because the kernel holds the
  // connection and its bytes meanwhile.
  ASSERT_GE(fd, 0);
  const std::string post = RawRequest(0x314D5751, 2, WM_USER + 9, 5, 6, 0, 0, "");
  ASSERT_EQ(::send(fd, post.data(), post.size(), MSG_NOSIGNAL), static_cast<ssize_t>(post.size()));
  const long start = CpuTicks(peer.pid());
  Sleep(1000);
  // A thread that polls the socket again at once would have used most of that second.
  EXPECT_LT(CpuTicks(peer.pid()) - start, ::sysconf(_SC_CLK_TCK) / 4);
  // The post was written while the peer could not accept, so its arrival shows that the waiting
  // connection was picked up later and not lost.
  ASSERT_TRUE(PumpUntil([] { return !Received().empty(); }));
  EXPECT_EQ(Received()[0], std::make_pair(ULONG_PTR{0x102}, std::string("post 5 6")));
  ::close(fd);
}
