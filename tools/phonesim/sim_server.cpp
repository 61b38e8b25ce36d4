/*
 * Simulates an adb server on the loopback interface, giving each accepted connection its own
 * thread. Serve reads framed requests: HostRequest answers those for the server itself, and once
 * one has selected a transport, the next request goes to DeviceService for the chosen phone. Port
 * forwards run beside this, each with its own listener and thread, and pass connections to the
 * registered phone services. The maps of services, transport ids and forwards are shared between
 * threads and guarded by mutex_. Listen must succeed before Run, which does not return.
 */
#include "tools/phonesim/sim_server.h"

#include "tools/phonesim/framebuffer_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "tools/phonesim/sim_io.h"
#include "tools/phonesim/sync_service.h"

namespace phonesim {
namespace {

constexpr char kNoDevices[] = "no devices/emulators found";
constexpr char kMoreThanOne[] = "more than one device/emulator";
constexpr char kUnauthorized[] =
    "device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\nTry 'adb kill-server' if that seems "
    "wrong.\nOtherwise check for a confirmation dialog on your device.";
// The pause between two looks at the phone state or at a forward's stop flag, and so roughly the
// longest delay before a change is noticed.
constexpr int kWaitPollMs = 100;

int ListenLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  // Lets a port be bound again while old connections on it are still in TIME_WAIT, as when a
  // forward is replaced.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Asks the kernel, because listening on port 0 lets it pick a free port.
int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A shell command line that installs an app ("pm install ...", its words quoted or not).
bool IsInstall(const std::string& command) {
  // Every command of the line is checked, so "echo a && pm install b" counts, while "echo pm
  // install" does not.
  for (const auto& words : SplitCommands(command)) {
    if (words.size() > 1 && words[0] == "pm" && words[1] == "install") return true;
  }
  return false;
}

// "tcp:N" -> N, else -1.
int TcpPort(const std::string& spec) {
  if (!StartsWith(spec, "tcp:")) return -1;
  const std::string digits = spec.substr(4);
  // At most five digits keeps stoi from overflowing; "tcp:70000" gets past this and fails the
  // range check below.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int port = std::stoi(digits);
  return port > 0 && port < 65536 ? port : -1;
}

}  // namespace

// One forwarded port. Its thread works through a plain pointer to this object, so to end it stop
// is set, the thread joined and only then the listener closed; closing earlier could leave the
// thread polling a descriptor number already reused.
struct SimServer::Forward {
  int listener = -1;
  std::atomic<bool> stop{false};
  std::thread thread;
};

SimServer::SimServer(std::string state_folder, int adb_version)
    : state_folder_(std::move(state_folder)), adb_version_(adb_version) {}

// Forward threads use services_ and mutex_, so they must have ended before the members are
// destroyed.
SimServer::~SimServer() {
  RemoveAllForwards();
  if (listener_ >= 0) close(listener_);
}

int SimServer::Listen(int port) {
  listener_ = ListenLoopback(port);
  return listener_ < 0 ? -1 : BoundPort(listener_);
}

void SimServer::Run() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The thread closes fd once Serve returns, so the handlers under Serve must leave it open.
    std::thread([this, fd] {
      Serve(fd);
      close(fd);
    }).detach();
  }
}

// Forwards look the service up for each connection, so one registered after the forward was made
// is still found. A second service for the same port replaces the first.
void SimServer::RegisterPhoneService(int port, PhoneSocketService service) {
  std::lock_guard lock(mutex_);
  services_[port] = std::move(service);
}

uint64_t SimServer::TransportId(const std::string& serial) {
  std::lock_guard lock(mutex_);
  const auto found = transport_ids_.find(serial);
  if (found != transport_ids_.end()) return found->second;
  // Ids count up from 1 in the order serials are first asked for. Entries stay in the map, so a
  // phone that is unplugged and plugged in again keeps its id.
  const uint64_t id = transport_ids_.size() + 1;
  transport_ids_[serial] = id;
  return id;
}

std::string SimServer::DevicesText(bool long_form) {
  std::string text;
  for (const Phone& phone : ListPhones(state_folder_)) {
    const std::string state = phone.connection();
    if (!long_form) {
      text += phone.serial() + "\t" + state + "\n";
      continue;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-22s %s", phone.serial().c_str(), state.c_str());
    text += line;
    // Product details are listed just for a phone in the device state; an unauthorized or offline
    // one shows its state and transport id.
    if (state == "device") {
      text += " product:" + phone.Prop("ro.product.name") + " model:" + phone.Prop("ro.product.model") +
              " device:" + phone.Prop("ro.product.device");
    }
    text += " transport_id:" + std::to_string(TransportId(phone.serial())) + "\n";
  }
  return text;
}

// Finds the phone a request is about. When it returns nullopt it has already sent the FAIL answer,
// so callers must stop without sending another. any_state lets through phones that are
// unauthorized or offline.
std::optional<Phone> SimServer::ResolvePhone(int fd, const std::string& serial, bool any_state) {
  std::optional<Phone> phone;
  if (!serial.empty()) {
    phone = FindPhone(state_folder_, serial);
    if (!phone) {
      SendFail(fd, "device '" + serial + "' not found");
      return std::nullopt;
    }
  } else {
    const auto phones = ListPhones(state_folder_);
    if (phones.empty()) {
      SendFail(fd, kNoDevices);
      return std::nullopt;
    }
    // Without a serial there must be exactly one plugged phone; unauthorized and offline ones
    // count too.
    if (phones.size() > 1) {
      SendFail(fd, kMoreThanOne);
      return std::nullopt;
    }
    phone = phones.front();
  }
  const std::string state = phone->connection();
  if (!any_state && state == "unauthorized") {
    SendFail(fd, kUnauthorized);
    return std::nullopt;
  }
  if (!any_state && state == "offline") {
    SendFail(fd, "device offline");
    return std::nullopt;
  }
  return phone;
}

bool SimServer::SelectTransport(int fd, const std::string& selector, bool tport, std::optional<Phone>* transport) {
  std::string serial;
  if (StartsWith(selector, "serial:")) {
    serial = selector.substr(7);
  } else if (selector != "any" && selector != "usb" && selector != "local" && !selector.empty()) {
    serial = selector;
  }
  *transport = ResolvePhone(fd, serial, false);
  if (!*transport) return false;
  if (!SendOkay(fd)) return false;
  if (tport) {
    std::string id;
    const uint64_t value = TransportId((*transport)->serial());
    // The id follows OKAY as 8 bytes, lowest first: id 3 is sent as 03 and seven zero bytes.
    for (int i = 0; i < 8; ++i) id.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return WriteAll(fd, id);
  }
  return true;
}

bool SimServer::AddForward(int fd, const Phone& phone, const std::string& spec) {
  std::string rest = spec;
  if (StartsWith(rest, "norebind:")) rest = rest.substr(9);
  const size_t semicolon = rest.find(';');
  // "tcp:5000;tcp:6000" gives local port 5000 and remote port 6000. Without a semicolon, local is
  // the whole text and the remote port is -1, which fails below.
  const std::string local = rest.substr(0, semicolon);
  const int local_port = TcpPort(local);
  const int remote_port = semicolon == std::string::npos ? -1 : TcpPort(rest.substr(semicolon + 1));
  if (local_port < 0 || remote_port < 0) return SendFail(fd, "cannot bind listener: bad forward spec '" + spec + "'");
  // An earlier forward of the same local port still holds it, so it must go before the bind. The
  // -1 keeps the removal from sending an answer.
  RemoveForward(-1, local);
  auto forward = std::make_shared<Forward>();
  forward->listener = ListenLoopback(local_port);
  if (forward->listener < 0) return SendFail(fd, "cannot bind listener: Address already in use");
  const std::string serial = phone.serial();
  forward->thread = std::thread([this, forward = forward.get(), serial, remote_port] {
    while (!forward->stop) {
      pollfd entry{forward->listener, POLLIN, 0};
      // The timeout brings the loop back to check stop even when no one connects; a blocking
      // accept would keep RemoveForward waiting in join.
      if (poll(&entry, 1, kWaitPollMs) <= 0) continue;
      const int connection = accept4(forward->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      LogRequest(state_folder_, "[" + serial + "] forward-connect:tcp:" + std::to_string(remote_port));
      PhoneSocketService service;
      {
        std::lock_guard lock(mutex_);
        const auto found = services_.find(remote_port);
        // The service is copied under the lock and run after it is released, so a long-running
        // service does not block the server.
        if (found != services_.end()) service = found->second;
      }
      // The phone is looked up anew for each connection, as it may have been unplugged since the
      // forward was made. The client then sees its connection accepted and closed at once.
      const auto phone = FindPhone(state_folder_, serial);
      if (!service || !phone || phone->connection() != "device") {
        close(connection);
        continue;
      }
      // From here the service owns the connection and has to close it.
      std::thread([service, phone = *phone, connection] { service(phone, connection); }).detach();
    }
  });
  {
    std::lock_guard lock(mutex_);
    forwards_[local] = forward;
  }
  // The adb client reads two statuses here: one for accepting the request, one for its result.
  return SendOkay(fd) && SendOkay(fd);
}

bool SimServer::RemoveForward(int fd, const std::string& local) {
  std::shared_ptr<Forward> forward;
  {
    std::lock_guard lock(mutex_);
    const auto found = forwards_.find(local);
    if (found != forwards_.end()) {
      forward = found->second;
      // Taken out of the map under the lock but joined after it is released: the forward's thread
      // takes mutex_ itself, so joining while holding it could deadlock.
      forwards_.erase(found);
    }
  }
  if (!forward) return fd < 0 || SendFail(fd, "listener '" + local + "' not found");
  forward->stop = true;
  forward->thread.join();
  close(forward->listener);
  return fd < 0 || (SendOkay(fd) && SendOkay(fd));
}

void SimServer::RemoveAllForwards() {
  std::map<std::string, std::shared_ptr<Forward>> all;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the map in one step, so the joins run without the lock, for the same reason
    // as in RemoveForward.
    all.swap(forwards_);
  }
  for (auto& [local, forward] : all) {
    forward->stop = true;
    forward->thread.join();
    close(forward->listener);
  }
}

// Answers one host request. A transport request fills *transport, and Serve goes by that rather
// than by the returned bool to decide whether the connection stays open.
bool SimServer::HostRequest(int fd, const std::string& request, std::optional<Phone>* transport) {
  if (request == "host:version") return SendOkayText(fd, [&] {
      char hex[8];
      // Version 41 goes out as the text "0029", behind its own length prefix.
      std::snprintf(hex, sizeof hex, "%04x", adb_version_);
      return std::string(hex);
    }());
  if (request == "host:devices") return SendOkayText(fd, DevicesText(false));
  if (request == "host:devices-l") return SendOkayText(fd, DevicesText(true));
  if (request == "host:kill") {
    // A real server exits here; the simulated one starts afresh at once.
    RemoveAllForwards();
    SendOkay(fd);
    return false;
  }
  if (request == "host:killforward-all") {
    RemoveAllForwards();
    return SendOkay(fd) && SendOkay(fd);
  }
  if (StartsWith(request, "host:transport") && !*transport) {
    const std::string rest = request.substr(14);
    // "host:transport:abc" selects "abc", and "host:transport-any" selects "any".
    const std::string selector = StartsWith(rest, ":") ? rest.substr(1) : StartsWith(rest, "-") ? rest.substr(1) : rest;
    return SelectTransport(fd, selector, false, transport);
  }
  if (StartsWith(request, "host:tport:") && !*transport) return SelectTransport(fd, request.substr(11), true, transport);

  // host:<command> (the single phone) or host-serial:<serial>:<command>.
  std::string serial;
  std::string command;
  if (StartsWith(request, "host-serial:")) {
    const std::string rest = request.substr(12);
    size_t best = std::string::npos;
    for (const char* word : {":features", ":get-state", ":get-serialno", ":forward:", ":killforward:", ":wait-for-"}) {
      const size_t at = rest.find(word);
      // A serial may contain colons, so the split is at the earliest known command word:
      // "emu:1:get-state" gives serial "emu:1" and command "get-state".
      if (at != std::string::npos && at < best) best = at;
    }
    if (best == std::string::npos) return SendFail(fd, "unknown host service");
    serial = rest.substr(0, best);
    command = rest.substr(best + 1);
  } else if (StartsWith(request, "host:") || StartsWith(request, "host-usb:") || StartsWith(request, "host-local:")) {
    command = request.substr(request.find(':') + 1);
  } else {
    return SendFail(fd, "unknown host service");
  }

  if (StartsWith(command, "wait-for-")) {
    // Answers once the phone is there and in the device state, like the real server.
    for (;;) {
      // The phones are read again on each pass, so one plugged in during the wait is noticed.
      const auto phone = serial.empty() ? std::optional<Phone>() : FindPhone(state_folder_, serial);
      const auto phones = ListPhones(state_folder_);
      const bool ready = serial.empty() ? phones.size() == 1 && phones[0].connection() == "device"
                                        : phone && phone->connection() == "device";
      if (ready) return SendOkay(fd) && SendOkay(fd);
      // Serves as the pause between passes and ends the wait when the client has gone.
      if (PeerClosedWithin(fd, kWaitPollMs)) return false;
    }
  }
  const bool any_state = command == "get-state" || command == "get-serialno";
  // On a transport the request is about its phone.
  const auto phone = *transport ? *transport : ResolvePhone(fd, serial, any_state);
  if (!phone) return false;
  // With no features offered, the adb client keeps to the plain "shell:" service, the form
  // DeviceService recognises.
  if (command == "features") return SendOkayText(fd, "");
  if (command == "get-state") return SendOkayText(fd, phone->connection());
  if (command == "get-serialno") return SendOkayText(fd, phone->serial());
  if (StartsWith(command, "forward:")) return AddForward(fd, *phone, command.substr(8));
  if (StartsWith(command, "killforward:")) return RemoveForward(fd, command.substr(12));
  return SendFail(fd, "unknown host service");
}

void SimServer::Shell(int fd, const Phone& phone, const std::string& command) {
  const int delay = phone.ShellDelayMs();
  // OKAY goes out before the delay: the client sees the service open and then waits for output, as
  // with a slow command.
  if (!SendOkay(fd)) return;
  if (delay < 0 || delay > 0) {
    // A delay of -1 waits without limit, so a hanging command ends when the client disconnects.
    if (PeerClosedWithin(fd, delay)) return;
  }
  std::string out;
  RunShell(phone, command, &out, activity_started_);
  if (IsInstall(command)) {
    // The command has already run, so other requests can see the installed app while this answer
    // is held back.
    while (phone.HoldsInstallAnswer()) {
      if (PeerClosedWithin(fd, kWaitPollMs)) return;
    }
  }
  // The output goes out in one piece without the exit status, and the close in Run marks its end.
  WriteAll(fd, out);
}

void SimServer::DeviceService(int fd, const Phone& phone, const std::string& service) {
  LogRequest(state_folder_, "[" + phone.serial() + "] " + service);
  if (StartsWith(service, "shell:")) return Shell(fd, phone, service.substr(6));
  if (StartsWith(service, "exec:")) return Shell(fd, phone, service.substr(5));
  if (service == "sync:") {
    if (SendOkay(fd)) ServeSync(fd, phone, state_folder_);
    return;
  }
  if (service == "framebuffer:") {
    if (SendOkay(fd)) ServeFramebuffer(fd, phone);
    return;
  }
  SendFail(fd, "closed");
}

void SimServer::Serve(int fd) {
  std::optional<Phone> transport;
  std::string request;
  // Host requests answer and close, like the real server; only a transport switch keeps the
  // connection for the phone's service that follows.
  while (ReadRequest(fd, &request)) {
    // On a transport, a request that does not start with "host" names a service of the phone,
    // which uses the connection until it ends.
    if (transport && !StartsWith(request, "host")) return DeviceService(fd, *transport, request);
    LogRequest(state_folder_, (transport ? "[" + transport->serial() + "] " : std::string()) + request);
    // A host request on a transport is also the last one. The comma drops the bool, since this
    // function returns nothing.
    if (transport) return HostRequest(fd, request, &transport), void();
    HostRequest(fd, request, &transport);
    if (!transport) return;
  }
}

}  // namespace phonesim
