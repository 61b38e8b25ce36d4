// Byte transport of the simulated adb server: exact reads and writes on sockets, the host
// protocol's framing (4 hex digits of length, OKAY/FAIL), and the request log.
#pragma once

#include <cstdint>
#include <string>

namespace phonesim {

// Exactly n bytes, or false when the peer closed or failed first.
bool ReadExactly(int fd, void* buffer, size_t n);
bool WriteAll(int fd, const void* data, size_t n);
bool WriteAll(int fd, const std::string& data);
// As WriteAll, with the bytes held back for the write that follows (MSG_MORE): a frame's head
// and body leave together without being copied into one buffer first.
bool WriteAllBeforeMore(int fd, const std::string& data);

// A host request: 4 hex digits of length, then the text.
bool ReadRequest(int fd, std::string* request);
bool SendOkay(int fd);
// "OKAY" followed by a length-prefixed text.
bool SendOkayText(int fd, const std::string& text);
bool SendFail(int fd, const std::string& message);
// "%04x" of the length, then the text.
std::string LengthPrefixed(const std::string& text);

uint32_t ReadLe32(const unsigned char* bytes);
void AppendLe32(std::string* out, uint32_t value);

// Appends one line to the request log of the state folder.
void LogRequest(const std::string& state_folder, const std::string& line);

// Waits up to ms for the peer to close (or send); true when it did. ms < 0: no limit.
bool PeerClosedWithin(int fd, int ms);

}  // namespace phonesim
