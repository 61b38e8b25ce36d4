#include "platform/window/wnd_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/file/fd_io.h"
#include "platform/file/locked_file.h"
#include "platform/thread/message_queue.h"
#include "platform/base/runtime_dir.h"
#include "platform/window/window.h"
#include "platform/window/wnd_request.h"

namespace plat::detail {
namespace {

constexpr auto kReadTimeout = std::chrono::seconds(10);  // a stalled sender is dropped
constexpr size_t kMaxInfoSize = 64 << 10;  // a class and a title
// Once connected, a post's 40 bytes go into the socket's empty buffer at once.
constexpr auto kPostWriteTimeout = std::chrono::seconds(1);
// Connections waiting for an owner thread that is busy, as a window's queue holds messages.
constexpr int kListenBacklog = SOMAXCONN;
// How long a window's socket rests when accept finds no descriptor or memory left.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int RemainingMs(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// Connects to a published window's socket; -1 with errno when nobody of this user listens
// there, or (EAGAIN) when its backlog stays full until the deadline.
int Connect(const std::string& path, Clock::time_point deadline) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    if (error != EAGAIN || Clock::now() >= deadline) {  // EAGAIN: the backlog is full
      ::close(fd);
      errno = error;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!SameUser(fd)) {
    ::close(fd);
    errno = ECONNREFUSED;
    return -1;
  }
  return fd;
}

std::string InfoPath(const std::string& socket_path) {
  return socket_path.substr(0, socket_path.size() - 5) + ".info";  // ".sock" -> ".info"
}

bool ReadInfo(const std::string& path, std::wstring* class_name, std::wstring* title) {
  const auto text = ReadWholeFile(path, kMaxInfoSize);
  const size_t end_of_class = text ? text->find('\n') : std::string::npos;
  if (end_of_class == std::string::npos) return false;
  const size_t end_of_title = text->find('\n', end_of_class + 1);
  if (end_of_title == std::string::npos) return false;
  *class_name = Utf8ToWide(text->substr(0, end_of_class));
  *title = Utf8ToWide(text->substr(end_of_class + 1, end_of_title - end_of_class - 1));
  return true;
}

bool WriteInfo(const std::string& path, const std::wstring& class_name, const std::wstring& title) {
  // Runtime data: it need not outlive the machine's next start.
  return ReplaceFile(path, WideToUtf8(class_name) + '\n' + WideToUtf8(title) + '\n', false);
}

// One accepted connection: one request, at most one reply.
struct Connection {
  enum class State { kReading, kWaiting, kPeerGone };
  int fd = -1;
  HWND hwnd = nullptr;
  State state = State::kReading;
  Clock::time_point deadline;
  WndRequestReader request;
  bool half_closed = false;  // the sender shut its writing side and still waits
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<SentMessage> message;
  std::mutex mutex;
  bool finished = false;  // the reply was written (or will never be); guarded by mutex
};

struct Listener {
  int fd = -1;
  DWORD thread_id = 0;  // the window's owner
  std::string socket_path;
  dev_t device = 0;
  ino_t inode = 0;
  Clock::time_point resume_at;  // accepting rests until then (no descriptors left)
};

// The receiving side. A window's owner thread accepts its requests itself while it waits in
// GetMessage, PeekMessage or a send of its own (as it takes sent messages there), so a
// request travels from the sender straight to the thread that runs the window procedure;
// while the owner is busy, connections wait in the socket's backlog. A complete request is
// queued for the owner at once. This class's thread then adopts the connection: it finishes
// reading a request that came in pieces, withdraws a message whose sender gave up before it
// ran, and closes the connection once the reply is written and the sender has gone.
class Server {
 public:
  static Server& Get() {
    static auto* server = new Server;
    return *server;
  }

  void Add(HWND hwnd, const Listener& listener) {
    {
      std::lock_guard lock(mutex_);
      listeners_[hwnd] = listener;
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    // The owner may be waiting without this socket (a window published by another thread).
    if (const auto owner = FindQueue(listener.thread_id)) Notify(*owner);
  }

  bool Remove(HWND hwnd, Listener* listener) {
    {
      std::lock_guard lock(mutex_);
      const auto it = listeners_.find(hwnd);
      if (it == listeners_.end()) return false;
      *listener = it->second;
      closing_.push_back(it->second.fd);  // closed by the loop, which may be polling it
      listeners_.erase(it);
    }
    Wake();
    return true;
  }

  // The listening sockets of thread_id's windows that accept now; *resume_at: when the
  // first resting one accepts again (max when none rests). Only that thread unpublishes them,
  // so they stay open while it waits on them.
  std::vector<std::pair<int, HWND>> ListenersOf(DWORD thread_id, Clock::time_point* resume_at) {
    std::vector<std::pair<int, HWND>> found;
    *resume_at = Clock::time_point::max();
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    for (const auto& [hwnd, listener] : listeners_) {
      if (listener.thread_id != thread_id) continue;
      if (listener.resume_at > now) {
        *resume_at = std::min(*resume_at, listener.resume_at);
      } else {
        found.emplace_back(listener.fd, hwnd);
      }
    }
    return found;
  }

  // On an owner thread: accepts and reads requests; complete ones are queued for it at once.
  void AcceptOnOwner(int listen_fd, HWND hwnd) {
    std::vector<std::shared_ptr<Connection>> accepted;
    Accept(listen_fd, hwnd, accepted);
    if (accepted.empty()) return;
    {
      std::lock_guard lock(mutex_);
      adopted_.insert(adopted_.end(), accepted.begin(), accepted.end());
    }
    Wake();
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
  }

 private:
  Server() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void Run() {
    std::vector<std::shared_ptr<Connection>> connections;
    for (;;) {
      std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (const int fd : closing_) ::close(fd);
        closing_.clear();
        connections.insert(connections.end(), adopted_.begin(), adopted_.end());
        adopted_.clear();
      }
      std::erase_if(connections, [](const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(connection->mutex);
        if (!connection->finished) return false;
        ::close(connection->fd);
        return true;
      });
      auto wake_at = Clock::now() + std::chrono::seconds(1);
      const size_t first_connection = fds.size();
      for (const auto& connection : connections) {
        const bool polled = connection->state != Connection::State::kPeerGone;
        // A half-closed sender is watched for its hang-up only (poll reports POLLHUP always).
        const short events = connection->half_closed ? 0 : POLLIN;
        fds.push_back({polled ? connection->fd : -1, events, 0});
        if (connection->state == Connection::State::kReading) {
          wake_at = std::min(wake_at, connection->deadline);
        }
      }
      ::poll(fds.data(), fds.size(), std::max(RemainingMs(wake_at), 1));
      if (fds[0].revents) {
        std::uint64_t value;
        [[maybe_unused]] const auto got = ::read(wake_fd_, &value, sizeof value);
      }
      const size_t count = connections.size();
      for (size_t i = 0; i < count; ++i) {
        const auto& connection = connections[i];
        if (const short revents = fds[first_connection + i].revents) {
          Serve(connection, revents);
        } else if (connection->state == Connection::State::kReading &&
                   Clock::now() >= connection->deadline) {
          Drop(*connection);
        }
      }
    }
  }

  void Accept(int listen_fd, HWND hwnd, std::vector<std::shared_ptr<Connection>>& connections) {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
      if (fd < 0) {
        // Out of descriptors or memory: the connection stays in the backlog, and polling the
        // socket again at once would only spin.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          Rest(listen_fd);
        }
        return;
      }
      if (!SameUser(fd)) {
        ::close(fd);
        continue;
      }
      auto connection = std::make_shared<Connection>();
      connection->fd = fd;
      connection->hwnd = hwnd;
      connection->deadline = Clock::now() + kReadTimeout;
      Serve(connection, 0);  // senders write at once: the request is usually there already
      connections.push_back(std::move(connection));
    }
  }

  void Rest(int listen_fd) {
    std::lock_guard lock(mutex_);
    for (auto& [hwnd, listener] : listeners_) {
      if (listener.fd == listen_fd) listener.resume_at = Clock::now() + kAcceptBackoff;
    }
  }

  // Marks a connection for closing at the top of the loop.
  static void Drop(Connection& connection) {
    std::lock_guard lock(connection.mutex);
    connection.finished = true;
  }

  void Serve(const std::shared_ptr<Connection>& connection, short revents) {
    if (connection->state == Connection::State::kWaiting) {
      // A sender that gave up closed the connection (POLLHUP); one that sends more than its
      // request breaks the protocol. Either way, what the receiver has not started is
      // withdrawn; a message already running finishes and its reply goes nowhere.
      if (!(revents & (POLLHUP | POLLERR))) {
        char extra;
        const auto got = ::recv(connection->fd, &extra, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got == 0) {
          connection->half_closed = true;
          return;
        }
      }
      if (Withdraw(*connection->queue, connection->message)) {
        Drop(*connection);
      } else {
        connection->state = Connection::State::kPeerGone;
      }
      return;
    }
    auto& c = *connection;
    char chunk[16384];  // the payload grows by what arrives, never by what the header claims
    for (;;) {
      const auto got = ::recv(c.fd, chunk, std::min(c.request.Wanted(), sizeof chunk), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      if (got <= 0) {
        Drop(c);
        return;
      }
      switch (c.request.Feed(chunk, static_cast<size_t>(got))) {
        case WndRequestReader::State::kReading:
          continue;
        case WndRequestReader::State::kRefused:
          Drop(c);
          return;
        case WndRequestReader::State::kComplete:
          Deliver(connection);
          return;
      }
    }
  }

  void Deliver(const std::shared_ptr<Connection>& connection) {
    auto& request = connection->request;
    pollfd hang_up{connection->fd, 0, 0};
    if (request.op() == kWndOpSend && ::poll(&hang_up, 1, 0) > 0 &&
        (hang_up.revents & (POLLHUP | POLLERR))) {
      Drop(*connection);  // the sender gave up while its request waited to be accepted
      return;
    }
    const HWND hwnd = connection->hwnd;
    const auto queue = FindQueue(GetWindowThreadProcessId(hwnd, nullptr));
    if (!queue) {
      Drop(*connection);
      return;
    }
    const UINT message = request.message();
    const WPARAM wparam = request.wparam();
    const LPARAM lparam = request.lparam();
    if (!AcceptsFromOtherProcess(hwnd, message)) {
      Drop(*connection);  // a send is answered by the closed connection alone
      return;
    }
    if (request.op() == kWndOpPost) {
      Post(*queue, MSG{hwnd, message, wparam, lparam, 0});
      Drop(*connection);
      return;
    }
    struct Payload {
      std::vector<char> bytes;
      COPYDATASTRUCT data;
    };
    auto payload = std::make_shared<Payload>();
    if (message == WM_COPYDATA) {
      payload->bytes = std::move(request.payload());
      payload->data.dwData = request.dw_data();
      payload->data.cbData = request.cb_data();
      payload->data.lpData = request.cb_data() > 0 ? payload->bytes.data() : nullptr;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->run = [hwnd, message, wparam, lparam, payload] {
      const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
      const LPARAM argument =
          message == WM_COPYDATA ? reinterpret_cast<LPARAM>(&payload->data) : lparam;
      return CallWindowProc(proc, hwnd, message, wparam, argument);
    };
    // Weak: the connection holds the message; it stays listed until this reply is written.
    sent->on_done = [weak = std::weak_ptr<Connection>(connection)](LRESULT result,
                                                                        bool answered) {
      const auto connection = weak.lock();
      if (!connection) return;
      {
        std::lock_guard lock(connection->mutex);
        if (answered) {
          char reply[8];
          for (int i = 0; i < 8; ++i) {
            reply[i] = static_cast<char>((static_cast<std::uint64_t>(result) >> (8 * i)) & 0xFF);
          }
          // Eight bytes always fit an idle socket's buffer; a sender that left gets nothing.
          [[maybe_unused]] const auto sent_bytes =
              ::send(connection->fd, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        connection->finished = true;
      }
      // No wake-up here: the sender closes once it has the reply, and that wakes the loop.
    };
    connection->queue = queue;
    connection->message = sent;
    connection->state = Connection::State::kWaiting;
    if (!Enqueue(*queue, sent)) Drop(*connection);
  }

  std::mutex mutex_;
  std::map<HWND, Listener> listeners_;
  std::vector<int> closing_;
  std::vector<std::shared_ptr<Connection>> adopted_;  // accepted by owner threads
  bool started_ = false;
  const int wake_fd_;
};

// Waits until until for this thread's queue (through its wake fd), an extra fd (or -1) and
// the sockets of this thread's windows, whose new requests it takes. False when it could not
// wait (no wake fd); then *extra_ready is not set.
bool WaitOnOwnSockets(ThreadQueue& queue, int extra_fd, Clock::time_point until,
                      bool* extra_ready) {
  auto& server = Server::Get();
  Clock::time_point resume_at;
  const auto listeners = server.ListenersOf(queue.thread_id, &resume_at);
  std::vector<pollfd> fds{{WakeFd(queue), POLLIN, 0}, {extra_fd, POLLIN, 0}};
  if (fds[0].fd < 0) return false;
  for (const auto& [fd, hwnd] : listeners) fds.push_back({fd, POLLIN, 0});
  const int ready = ::poll(fds.data(), fds.size(), RemainingMs(std::min(until, resume_at)));
  if (extra_ready) *extra_ready = ready > 0 && fds[1].revents != 0;
  if (ready <= 0) return true;
  if (fds[0].revents) DrainWakeFd(queue);
  for (size_t i = 2; i < fds.size(); ++i) {
    if (fds[i].revents) server.AcceptOnOwner(fds[i].fd, listeners[i - 2].second);
  }
  return true;
}

// The queue's wait while its thread owns published windows.
bool WaitAsOwner(ThreadQueue& queue, std::unique_lock<std::mutex>& lock, Clock::time_point until) {
  Clock::time_point resume_at;
  if (Server::Get().ListenersOf(queue.thread_id, &resume_at).empty() &&
      resume_at == Clock::time_point::max()) {
    return false;
  }
  if (WakeFd(queue) < 0) return false;
  queue.polling = true;  // under the queue lock: nothing queued from here on is missed
  lock.unlock();
  WaitOnOwnSockets(queue, -1, until, nullptr);
  lock.lock();
  queue.polling = false;
  return true;
}

// Waits for the 8-byte reply, running messages sent to this thread meanwhile.
bool ReadReply(int fd, Clock::time_point deadline, LRESULT* result) {
  const auto self = CurrentQueue();
  char reply[8];
  size_t have = 0;
  while (have < sizeof reply) {
    while (RunIncomingSend(*self)) {
    }
    {
      std::lock_guard lock(self->mutex);
      if (!self->sends.empty()) continue;
      self->polling = WakeFd(*self) >= 0;
    }
    bool readable = false;
    const bool waited = self->polling && WaitOnOwnSockets(*self, fd, deadline, &readable);
    self->polling = false;
    if (!waited) {
      pollfd wait{fd, POLLIN, 0};
      readable = ::poll(&wait, 1, RemainingMs(deadline)) > 0;
    }
    if (!readable) {
      if (Clock::now() >= deadline) return false;
      continue;
    }
    const auto got = ::recv(fd, reply + have, sizeof reply - have, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(reply[i]);
  *result = static_cast<LRESULT>(value);
  return true;
}

// Sets the last error as the window layer reports it: a full backlog is a full queue.
bool Fail(int error) {
  SetLastError(error == EAGAIN    ? ERROR_NOT_ENOUGH_QUOTA
               : error == ETIMEDOUT ? ERROR_TIMEOUT
                                    : ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

// A post never waits: not for room in the backlog, hardly for the 40 bytes to go out.
bool Request(const std::string& path, std::uint32_t op, UINT message, WPARAM wparam, LPARAM lparam,
             DWORD milliseconds, LRESULT* result) {
  if (CarriesPointer(message, message == WM_COPYDATA ? 0 : lparam)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto now = Clock::now();
  const auto deadline = op == kWndOpPost        ? now + kPostWriteTimeout
                        : milliseconds == INFINITE ? Clock::time_point::max()
                                                   : now + std::chrono::milliseconds(milliseconds);
  const int fd = Connect(path, op == kWndOpPost ? now : deadline);
  if (fd < 0) return Fail(errno);
  const auto request = BuildWndRequest(op, message, wparam, lparam);
  bool ok = WriteExactly(fd, request.data(), request.size(), deadline);
  int error = errno;
  if (ok && op == kWndOpSend) {
    ok = ReadReply(fd, deadline, result);
    error = ETIMEDOUT;
  }
  ::close(fd);  // a sender that gave up closes: the receiver withdraws what it has not started
  return ok || Fail(error);
}

}  // namespace

std::string WindowSocketName(const std::wstring& class_name, const std::wstring& title) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : WideToUtf8(class_name) + "\x1f" + WideToUtf8(title)) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "wnd-%016llx.sock", static_cast<unsigned long long>(hash));
  return name;
}

Publication PublishWindow(HWND hwnd, const std::wstring& class_name, const std::wstring& title) {
  const std::string dir = GetRuntimeDir();
  if (dir.empty()) return Publication::kRefused;
  const std::string path = dir + "/" + WindowSocketName(class_name, title);
  sockaddr_un address;
  if (!FillAddress(path, &address)) return Publication::kNameTaken;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Publication::kNameTaken;
  FolderLock lock(dir);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!bound && errno == EADDRINUSE) {
    // The first live window keeps the name; a socket nobody listens on is stale.
    if (!IsPublishedWindowAlive(path)) {
      ::unlink(path.c_str());
      bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
  }
  struct stat info {};
  if (!bound || ::listen(fd, kListenBacklog) != 0 || ::stat(path.c_str(), &info) != 0 ||
      !WriteInfo(InfoPath(path), class_name, title)) {
    if (bound) ::unlink(path.c_str());
    ::close(fd);
    return Publication::kNameTaken;
  }
  SetIdleWaitHook(WaitAsOwner);
  Server::Get().Add(hwnd, Listener{fd, GetWindowThreadProcessId(hwnd, nullptr), path,
                                   info.st_dev, info.st_ino, {}});
  return Publication::kPublished;
}

void UnpublishWindow(HWND hwnd) {
  Listener listener;
  if (!Server::Get().Remove(hwnd, &listener)) return;
  const auto slash = listener.socket_path.rfind('/');
  FolderLock lock(listener.socket_path.substr(0, slash));
  struct stat info {};
  if (::stat(listener.socket_path.c_str(), &info) == 0 && info.st_dev == listener.device &&
      info.st_ino == listener.inode) {
    ::unlink(InfoPath(listener.socket_path).c_str());
    ::unlink(listener.socket_path.c_str());
  }
}

std::string FindPublishedWindow(const std::wstring& class_name, const std::wstring& title,
                                std::wstring* found_class, std::wstring* found_title) {
  const std::string dir = GetRuntimeDir();
  if (dir.empty()) return {};
  auto matches = [&](const std::string& socket_path) {
    return ReadInfo(InfoPath(socket_path), found_class, found_title) &&
           (class_name.empty() || *found_class == class_name) &&
           (title.empty() || *found_title == title) && IsPublishedWindowAlive(socket_path);
  };
  if (!class_name.empty() && !title.empty()) {
    const std::string path = dir + "/" + WindowSocketName(class_name, title);
    return matches(path) ? path : std::string();
  }
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) return {};
  std::string found;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() != 25 || name.rfind("wnd-", 0) != 0 || name.substr(20) != ".info") continue;
    const std::string path = dir + "/" + name.substr(0, 20) + ".sock";
    if (matches(path)) {
      found = path;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

bool IsPublishedWindowAlive(const std::string& path) {
  const int fd = Connect(path, Clock::now());
  if (fd < 0) return errno == EAGAIN;  // a full backlog: alive, only busy
  ::close(fd);
  return true;
}

bool SendToPublishedWindow(const std::string& path, UINT message, WPARAM wparam, LPARAM lparam,
                           DWORD milliseconds, LRESULT* result) {
  return Request(path, kWndOpSend, message, wparam, lparam, milliseconds, result);
}

bool PostToPublishedWindow(const std::string& path, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT ignored = 0;
  return Request(path, kWndOpPost, message, wparam, lparam, INFINITE, &ignored);
}

}  // namespace plat::detail
