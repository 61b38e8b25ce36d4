/*
 * Posts WM_DEVICECHANGE to registered windows when the kernel reports a USB event on a netlink
 * socket. The first registration starts a listener thread, and removing the last one stops it
 * through an eventfd and joins it. That thread filters messages with IsUsbUevent and calls Notify,
 * which SimulateDeviceChange also calls directly. One mutex guards the registrations, the thread
 * object and the stop descriptor.
 */
#include "platform/usb/device_notify.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/window/window.h"

namespace plat {

struct DevNotifyTag {
  HWND hwnd;
};

namespace {

constexpr unsigned kKernelUeventGroup = 1;

class Listener {
 public:
  HDEVNOTIFY Register(HWND hwnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* registration = new DevNotifyTag{hwnd};
    registrations_.push_back(registration);
    if (registrations_.size() == 1) Start();
    return registration;
  }

  BOOL Unregister(HDEVNOTIFY handle) {
    std::thread ending;
    int ending_stop_fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = std::find(registrations_.begin(), registrations_.end(), handle);
      // The handle is looked up by pointer value before it is used, so null or an unknown handle
      // returns FALSE without being dereferenced.
      if (it == registrations_.end()) return FALSE;
      registrations_.erase(it);
      delete handle;
      if (registrations_.empty() && thread_.joinable()) {
        // Wake the thread; it is joined outside the lock, since it may be waiting for it.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
        // Moving both out leaves the members empty, so a Register that comes before the join can
        // start a fresh thread.
        ending = std::move(thread_);
        ending_stop_fd = std::exchange(stop_fd_, -1);
      }
    }
    if (ending.joinable()) {
      ending.join();
      // Closed only after the join, since the thread polls it until then.
      close(ending_stop_fd);
    }
    return TRUE;
  }

  void Notify() {
    // Copied so that posting happens without the lock. A window registered twice gets two
    // messages.
    std::vector<HWND> windows;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const DevNotifyTag* registration : registrations_) windows.push_back(registration->hwnd);
    }
    for (HWND hwnd : windows) PostMessage(hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }

 private:
  // Under the lock. Without a netlink socket there is nothing to listen to.
  void Start() {
    const int socket_fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (socket_fd < 0) return;
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelUeventGroup;
    const int stop_fd = eventfd(0, EFD_CLOEXEC);
    // On failure thread_ stays empty: the registration still stands, and Unregister skips the
    // join.
    if (stop_fd < 0 || bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (stop_fd >= 0) close(stop_fd);
      close(socket_fd);
      return;
    }
    stop_fd_ = stop_fd;
    // The thread gets its descriptors by value, as Unregister resets stop_fd_ while it still runs.
    // It closes the socket itself.
    thread_ = std::thread([this, socket_fd, stop_fd] { Run(socket_fd, stop_fd); });
  }

  void Run(int socket_fd, int stop_fd) {
    char buffer[8192];
    pollfd fds[2] = {{socket_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Checked before the socket, so a stream of events cannot delay the stop.
      if (fds[1].revents != 0) break;
      // Must not block here, where the stop eventfd could not wake the thread.
      const ssize_t length = recv(socket_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // An overrun lost events: something may have changed.
      const bool lost = length < 0 && errno == ENOBUFS;
      if (lost || (length > 0 && IsUsbUevent(std::string_view(buffer, static_cast<size_t>(length))))) Notify();
    }
    close(socket_fd);
  }

  std::mutex mutex_;
  std::vector<DevNotifyTag*> registrations_;
  std::thread thread_;
  int stop_fd_ = -1;
};

Listener& TheListener() {
  static Listener* listener = new Listener();  // lives to the end of the process
  return *listener;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotification(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return TheListener().Register(hwnd);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) { return TheListener().Unregister(handle); }

void SimulateDeviceChange() { TheListener().Notify(); }

// Expects a header with '@', then fields separated by NUL. In "add@/x", "ACTION=add",
// "SUBSYSTEM=usb" the NULs are at 6 and 17, so the second field starts at 18 and matches. The
// match is exact: "SUBSYSTEM=usbmisc" fails.
bool IsUsbUevent(std::string_view message) {
  size_t at = message.find('\0');
  if (at == std::string_view::npos || message.substr(0, at).find('@') == std::string_view::npos) return false;
  while (at < message.size()) {
    // The minimum turns npos into the message's end, so a last field without a NUL is still
    // compared.
    const size_t end = std::min(message.find('\0', at + 1), message.size());
    if (message.substr(at + 1, end - at - 1) == "SUBSYSTEM=usb") return true;
    at = end;
  }
  return false;
}

}  // namespace plat
