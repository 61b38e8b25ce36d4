/*
 * Answers adb file sync requests from a phone's files on the host. ServeSync reads one request at
 * a time, an 8-byte head (four id letters and a length) and then the path, and hands it to the
 * handler for that id. Handlers map the phone path to a host path and treat an empty result as a
 * missing or forbidden file. Their bool tells whether the session can go on, so a FAIL that was
 * delivered keeps the connection open for the next request.
 */
#include "tools/phonesim/sync_service.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tools/phonesim/sim_io.h"

namespace fs = std::filesystem;

namespace phonesim {
namespace {

constexpr uint32_t kMaxPath = 1024;
// Bounds what Send accepts in one DATA packet; Receive itself sends smaller pieces of kSendChunk.
constexpr uint32_t kMaxData = 256 * 1024;
constexpr size_t kSendChunk = 64 * 1024;

// Copies exactly four characters of id, without a terminator, so id must have at least four.
std::string Packet(const char* id, uint32_t value) {
  std::string packet(id, 4);
  AppendLe32(&packet, value);
  return packet;
}

// Returns whether the FAIL was written, not false for the failure itself, so callers can pass it
// on as "carry on".
bool SyncFail(int fd, const std::string& message) {
  return WriteAll(fd, Packet("FAIL", static_cast<uint32_t>(message.size())) + message);
}

void StatEntry(const std::string& host, uint32_t* mode, uint32_t* size, uint32_t* time) {
  struct stat info {};
  *mode = *size = *time = 0;
  // A missing file leaves all three values at zero; mode 0 is how a STAT reply says that nothing
  // is there.
  if (host.empty() || stat(host.c_str(), &info) != 0) return;
  *mode = info.st_mode;
  *size = static_cast<uint32_t>(info.st_size);
  *time = static_cast<uint32_t>(info.st_mtime);
}

bool Stat(int fd, const Phone& phone, const std::string& path) {
  uint32_t mode, size, time;
  StatEntry(phone.HostPath(path), &mode, &size, &time);
  std::string reply = Packet("STAT", mode);
  AppendLe32(&reply, size);
  AppendLe32(&reply, time);
  return WriteAll(fd, reply);
}

// A path that is no directory yields no FAIL, just the closing DONE, so it looks like an empty
// folder.
bool List(int fd, const Phone& phone, const std::string& path) {
  const std::string host = phone.HostPath(path);
  std::error_code error;
  if (!host.empty() && fs::is_directory(host)) {
    for (const auto& entry : fs::directory_iterator(host, error)) {
      const std::string name = entry.path().filename().string();
      uint32_t mode, size, time;
      StatEntry(entry.path().string(), &mode, &size, &time);
      std::string dent = Packet("DENT", mode);
      AppendLe32(&dent, size);
      AppendLe32(&dent, time);
      AppendLe32(&dent, static_cast<uint32_t>(name.size()));
      if (!WriteAll(fd, dent + name)) return false;
    }
  }
  // DONE is padded to the 20 bytes of a DENT head (id and four numbers), because the client reads
  // the same size for either.
  std::string done = Packet("DONE", 0);
  for (int i = 0; i < 3; ++i) AppendLe32(&done, 0);
  return WriteAll(fd, done);
}

bool Receive(int fd, const Phone& phone, const std::string& path) {
  const std::string host = phone.HostPath(path);
  std::ifstream in(host, std::ios::binary);
  // The directory check is needed because opening a folder as a stream can succeed on Linux.
  if (host.empty() || !in || fs::is_directory(host)) return SyncFail(fd, "No such file or directory");
  std::string chunk(kSendChunk, '\0');
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    if (!WriteAll(fd, Packet("DATA", static_cast<uint32_t>(n)) + chunk.substr(0, n))) return false;
    // A stalling phone sends one chunk and no DONE, then waits on the peer; false ends the
    // session. An empty file never gets here.
    if (phone.PullStalls()) {
      PeerClosedWithin(fd, -1);
      return false;
    }
  }
  return WriteAll(fd, Packet("DONE", 0));
}

// "path,mode": the file's DATA packets up to DONE, then OKAY or FAIL.
bool Send(int fd, const Phone& phone, const std::string& spec) {
  // Cuts at the last comma, so "/sdcard/a,b.txt,33188" gives "/sdcard/a,b.txt". The mode is not
  // used.
  const std::string path = spec.substr(0, spec.rfind(','));
  const std::string host = phone.HostPath(path);
  std::string content;
  for (;;) {
    unsigned char head[8];
    if (!ReadExactly(fd, head, sizeof head)) return false;
    const std::string id(reinterpret_cast<char*>(head), 4);
    const uint32_t length = ReadLe32(head + 4);
    // The number beside DONE is a time in adb's protocol, not a length, so nothing is read after
    // it.
    if (id == "DONE") break;
    if (id != "DATA" || length > kMaxData) return SyncFail(fd, "invalid data message");
    const size_t old = content.size();
    content.resize(old + length);
    if (!ReadExactly(fd, content.data() + old, length)) return false;
  }
  std::error_code error;
  // Checked after all DATA is consumed, so that the next request starts at a packet boundary.
  // Writing after DONE also means that a broken transfer leaves the old file untouched.
  if (host.empty()) return SyncFail(fd, "couldn't create file: Permission denied");
  fs::create_directories(fs::path(host).parent_path(), error);
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) return SyncFail(fd, "couldn't create file: No space left on device");
  return WriteAll(fd, Packet("OKAY", 0));
}

}  // namespace

void ServeSync(int fd, const Phone& phone, const std::string& state_folder) {
  for (;;) {
    unsigned char head[8];
    if (!ReadExactly(fd, head, sizeof head)) return;
    const std::string id(reinterpret_cast<char*>(head), 4);
    const uint32_t length = ReadLe32(head + 4);
    // Handled before the length is looked at, since QUIT carries no path.
    if (id == "QUIT") {
      LogRequest(state_folder, "[" + phone.serial() + "] sync:QUIT");
      return;
    }
    // The session ends here because the path's bytes are still unread and would be taken for the
    // next head.
    if (length > kMaxPath) {
      SyncFail(fd, "path too long");
      return;
    }
    std::string path(length, '\0');
    if (length > 0 && !ReadExactly(fd, path.data(), length)) return;
    LogRequest(state_folder, "[" + phone.serial() + "] sync:" + id + " " + path);
    bool ok;
    if (id == "STAT") {
      ok = Stat(fd, phone, path);
    } else if (id == "LIST") {
      ok = List(fd, phone, path);
    } else if (id == "RECV") {
      ok = Receive(fd, phone, path);
    } else if (id == "SEND") {
      ok = Send(fd, phone, path);
    } else {
      SyncFail(fd, "unknown sync request " + id);
      return;
    }
    if (!ok) return;
  }
}

}  // namespace phonesim
