/*
 * Moves whole messages over sockets, where one recv or send may handle just part of the bytes. The
 * framing helpers are built on ReadExactly and WriteAll, and report a closed or failed connection
 * as false so that callers can stop.
 */
#include "tools/phonesim/sim_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace phonesim {

bool ReadExactly(int fd, void* buffer, size_t n) {
  auto* bytes = static_cast<char*>(buffer);
  while (n > 0) {
    // recv may return fewer bytes than asked, so the loop goes on; 0 means the peer closed.
    const ssize_t got = recv(fd, bytes, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

namespace {

bool WriteAllWith(int fd, const void* data, size_t n, int flags) {
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole simulator.
    const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL | flags);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t n) { return WriteAllWith(fd, data, n, 0); }
bool WriteAll(int fd, const std::string& data) { return WriteAll(fd, data.data(), data.size()); }
bool WriteAllBeforeMore(int fd, const std::string& data) { return WriteAllWith(fd, data.data(), data.size(), MSG_MORE); }

bool ReadRequest(int fd, std::string* request) {
  // The fifth byte stays zero and ends the text for sscanf: "000c" announces 12 bytes.
  char head[5] = {};
  if (!ReadExactly(fd, head, 4)) return false;
  unsigned length = 0;
  if (std::sscanf(head, "%4x", &length) != 1) return false;
  request->assign(length, '\0');
  return length == 0 || ReadExactly(fd, request->data(), length);
}

std::string LengthPrefixed(const std::string& text) {
  char head[8];
  // 26 bytes give "001a". The text must stay within 65535 bytes for its length to fit four digits.
  std::snprintf(head, sizeof head, "%04zx", text.size());
  return head + text;
}

bool SendOkay(int fd) { return WriteAll(fd, "OKAY", 4); }
bool SendOkayText(int fd, const std::string& text) { return WriteAll(fd, "OKAY" + LengthPrefixed(text)); }
bool SendFail(int fd, const std::string& message) { return WriteAll(fd, "FAIL" + LengthPrefixed(message)); }

uint32_t ReadLe32(const unsigned char* bytes) {
  // The top byte is widened first, since shifting a promoted int by 24 could run into its sign
  // bit.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void AppendLe32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void LogRequest(const std::string& state_folder, const std::string& line) {
  // One lock for all connection threads, so lines do not mix; the file is closed after each line,
  // which makes it readable at once.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream(state_folder + "/log", std::ios::app) << line << '\n';
}

bool PeerClosedWithin(int fd, int ms) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    // Data, a close and a socket error all wake poll, and nothing is read. A signal restarts the
    // wait with the full ms.
    ready = poll(&entry, 1, ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace phonesim
