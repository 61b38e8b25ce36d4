// The simulated adb server: host services on a loopback port (version, devices, features,
// transport selection, forward and killforward, kill) and, behind a transport, the phone's
// services (shell, sync). A forwarded local port hands each connection to the phone-side
// service registered for the remote port (the agent), or closes it when there is none.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/phonesim/phone_shell.h"
#include "tools/phonesim/phone_state.h"

namespace phonesim {

// Serves one forwarded connection (it owns fd) for a phone.
using PhoneSocketService = std::function<void(const Phone& phone, int fd)>;

class SimServer {
 public:
  SimServer(std::string state_folder, int adb_version);
  ~SimServer();

  // Listens on 127.0.0.1:port (0: a free one); the port, or -1.
  int Listen(int port);
  // Accepts connections until the process ends.
  void Run();

  // The service behind "tcp:<port>" on every phone; and what "am start" of an app does.
  void RegisterPhoneService(int port, PhoneSocketService service);
  void SetActivityStarted(ActivityStarted activity_started) { activity_started_ = std::move(activity_started); }

  const std::string& state_folder() const { return state_folder_; }

 private:
  struct Forward;

  void Serve(int fd);
  // A host request; on a transport (*transport set) it is about that phone.
  bool HostRequest(int fd, const std::string& request, std::optional<Phone>* transport);
  bool SelectTransport(int fd, const std::string& selector, bool tport, std::optional<Phone>* transport);
  void DeviceService(int fd, const Phone& phone, const std::string& service);
  void Shell(int fd, const Phone& phone, const std::string& command);
  // The phone that a host-serial or plain host request means; FAIL already sent when none.
  std::optional<Phone> ResolvePhone(int fd, const std::string& serial, bool any_state);
  bool AddForward(int fd, const Phone& phone, const std::string& spec);
  bool RemoveForward(int fd, const std::string& local);
  void RemoveAllForwards();
  std::string DevicesText(bool long_form);
  uint64_t TransportId(const std::string& serial);

  const std::string state_folder_;
  const int adb_version_;
  int listener_ = -1;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Forward>> forwards_;
  std::map<std::string, uint64_t> transport_ids_;
  std::map<int, PhoneSocketService> services_;
  ActivityStarted activity_started_;
};

}  // namespace phonesim
