/*
 * Speaks the phone agent's length-prefixed JSON protocol over sockets that the caller owns.
 * CheckForwardTCPSocketPort comes first: it finds the port on which the agent answers and records
 * it process-wide for later connections. Most data commands then build a JSON text and pass it
 * through Exchange, which is SendRequest followed by ReadReply; GetAppsList drives the two
 * directions itself because its one request brings many replies. When sending or receiving breaks
 * off midway, GiveUp shuts the socket down, and IsInStep lets the owner notice that before the
 * next request.
 */
#include "devicelink/adb/adb_socket.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <vector>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "foundation/base/byte_order.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/net/socket_shutdown.h"
#include "platform/thread/thread.h"

namespace {

// Atomic because the static accessors take no lock. A probe that finds no agent leaves the old
// value in place, so a nonzero port means that the agent answered once, not that it still does.
std::atomic<plat::WORD> g_current_port{0};

constexpr plat::UINT64 kAgentFileMax = 0x7FFFFFFF;

// The agent's ports: the fixed ones, or three in a row from $QUIL_AGENT_PORT.
std::vector<plat::WORD> AgentPorts() {
  std::wstring first;
  plat::GetEnvironmentVariable(kAgentPortVariable, &first);
  const unsigned long base = first.empty() ? 0 : std::wcstoul(first.c_str(), nullptr, 10);
  // The last port of the row must still fit 16 bits: with three ports a base of 65533 gives 65533
  // to 65535, while 65534 falls back to the fixed ones. Text without leading digits parses as 0
  // and falls back too.
  if (base == 0 || base + std::size(kAgentPorts) > 65536) return {std::begin(kAgentPorts), std::end(kAgentPorts)};
  std::vector<plat::WORD> ports;
  for (size_t i = 0; i < std::size(kAgentPorts); ++i) ports.push_back(static_cast<plat::WORD>(base + i));
  return ports;
}

}  // namespace

plat::WORD CAdbSocket::GetCurrentPort() { return g_current_port; }
void CAdbSocket::SetCurrentPort(plat::WORD port) { g_current_port = port; }

// Just the backslash goes and the letter stays, so the four characters a\nb become anb. Later
// occurrences of the same escape are left alone.
void CleanAgentReply(std::string* reply) {
  for (const char* escape : {"\\n", "\\r"}) {
    const size_t at = reply->find(escape);
    if (at != std::string::npos) reply->erase(at, 1);
  }
}

std::string EscapeJsonText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '"': escaped += "\\\""; break;
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, pass
        // as control characters and be escaped one by one. With it they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          escaped += code;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

// Announces a body of length bytes, most significant byte first: 300 goes out as 00 00 01 2C.
// Exactly that many bytes must follow, or the agent takes the next frame's head for body data.
plat::HRESULT CAdbSocket::SendDataLen(plat::DWORD length, plat::SOCKET socket) {
  TraceLog("Send DataLen begin\n");
  unsigned char head[4];
  WriteUInt32BE(head, length);
  const plat::HRESULT result = plat::SendExactly(socket, head, sizeof head);
  TraceLog("Send DataLen end nSended=%d,lastError=%d\n", plat::SUCCEEDED(result) ? 4 : -1,
           plat::SUCCEEDED(result) ? 0 : plat::WSAGetLastError());
  return result;
}

plat::HRESULT CAdbSocket::SendData(const char* data, plat::SOCKET socket, plat::DWORD length) {
  if (!data) return plat::E_INVALIDARG;
  for (plat::DWORD sent = 0; sent < length;) {
    // The last piece is whatever remains, so the sum lands exactly on length and the unsigned
    // subtraction cannot wrap. A length of 0 sends nothing and succeeds.
    const plat::DWORD piece = std::min(length - sent, kAgentSendChunk);
    const plat::HRESULT result = plat::SendExactly(socket, data + sent, piece);
    if (plat::FAILED(result)) return result;
    sent += piece;
  }
  TraceLog("send data end nRet=%u\n", length);
  return plat::S_OK;
}

plat::HRESULT CAdbSocket::ReceiveWithin(plat::SOCKET socket, char* buffer, plat::DWORD n, plat::DWORD first_wait_ms) {
  const plat::HRESULT result = plat::ReceiveWithin(socket, buffer, n, {first_wait_ms, data_wait_ms_});
  if (plat::FAILED(result)) TraceLog("get data end nRecv=-1,lastError=%d\n", plat::WSAGetLastError());
  return result;
}

plat::HRESULT CAdbSocket::GetResultDataLen(plat::SOCKET socket, plat::DWORD* length) {
  return ReadReplyLength(socket, length, reply_wait_ms_);
}

// Separate from GetResultDataLen so that the version probe can wait for a shorter time than the
// data commands do.
plat::HRESULT CAdbSocket::ReadReplyLength(plat::SOCKET socket, plat::DWORD* length, plat::DWORD first_wait_ms) {
  TraceLog("recv begin\n");
  unsigned char head[4] = {};
  const plat::HRESULT result = ReceiveWithin(socket, reinterpret_cast<char*>(head), sizeof head, first_wait_ms);
  TraceLog("recv end nRecv=%d,lastError=%d\n", plat::SUCCEEDED(result) ? 4 : -1,
           plat::SUCCEEDED(result) ? 0 : plat::WSAGetLastError());
  if (plat::FAILED(result)) return result;
  const std::uint32_t value = ReadUInt32BE(head);
  // Checked before anyone allocates, since the number comes from the other side and sizes the
  // buffer in GetResultData. The announced body stays unread, so the connection cannot serve
  // another request after this failure.
  if (value > kAgentReplyMax) {
    TraceLog("GetResultDataLen nResult:%u nResult error!\n", value);
    return plat::E_FAIL;
  }
  if (length) *length = value;
  return plat::S_OK;
}

plat::HRESULT CAdbSocket::GetResultData(plat::DWORD length, plat::SOCKET socket, std::unique_ptr<char[]>* out,
                                        plat::DWORD* capacity) {
  if (!out) return plat::E_FAIL;
  std::unique_ptr<char[]> buffer;
  // Strictly greater, because the terminator needs a byte of its own: a capacity of 4096 serves
  // replies of up to 4095 bytes.
  if (capacity != nullptr && *out != nullptr && *capacity > length) {
    buffer = std::move(*out);
  } else {
    // Not cleared first: every byte but the terminator is received.
    buffer.reset(new (std::nothrow) char[length + 1]);
    if (!buffer) return plat::E_OUTOFMEMORY;
    if (capacity != nullptr) *capacity = length + 1;
  }
  // The terminator is not counted in the length, so callers may use the buffer as a C string or,
  // for binary replies, go by the length.
  buffer[length] = '\0';
  const plat::HRESULT result = ReceiveWithin(socket, buffer.get(), length, data_wait_ms_);
  if (plat::FAILED(result)) return result;
  *out = std::move(buffer);
  return plat::S_OK;
}

// Does not call GiveUp on failure: the probe in CheckForwardTCPSocketPort closes its socket after
// each attempt, whatever the result. Any other caller has to drop the connection itself when this
// fails.
plat::HRESULT CAdbSocket::GetProxyVersion(plat::SOCKET socket, std::wstring* version_out) {
  TraceLog("GetProxyVersion begin\n");
  plat::SetReceiveTimeout(socket, kAgentVersionTimeoutMs);
  const std::string request = kAgentVersionRequest;
  plat::HRESULT result = SendDataLen(static_cast<plat::DWORD>(request.size()), socket);
  if (plat::FAILED(result)) return result;
  TraceLog("send data begin\n");
  result = SendData(request.data(), socket, static_cast<plat::DWORD>(request.size()));
  if (plat::FAILED(result)) return result;
  // The version answer has its own, shorter limit.
  plat::DWORD length = 0;
  // A CAdbSocket built with an even shorter reply wait keeps that one.
  result = ReadReplyLength(socket, &length, std::min(reply_wait_ms_, kAgentVersionTimeoutMs));
  if (plat::FAILED(result)) return result;
  if (length == 0) return plat::E_FAIL;
  std::unique_ptr<char[]> body;
  result = GetResultData(length, socket, &body);
  if (plat::FAILED(result)) return result;
  if (version_out) *version_out = plat::Utf8ToWide(std::string_view(body.get(), length));
  TraceLog("GetProxyVersion end\n");
  return plat::S_OK;
}

// A successful connect proves little, since adb itself accepts connections on a forwarded port
// even when nothing listens on the phone. Only a version answer counts as an agent. The first port
// that gives one ends the search.
plat::HRESULT CAdbSocket::CheckForwardTCPSocketPort(CAdbExecutor& executor, std::wstring* version_out) {
  for (const plat::WORD port : AgentPorts()) {
    TraceLog("CAdbSocket::CheckForwardTCPSocketPort Forward Socket Port begin port=%d\n", port);
    // A port that cannot be forwarded costs no probe time; the next one is tried at once.
    if (!executor.ForwardTcpPort(port)) continue;
    const plat::UINT64 start = plat::GetTickCount64();
    // The time is looked at between attempts, so one that began just before the limit still runs
    // to its own end. Retrying gives an agent that is still starting the chance to answer.
    while (plat::GetTickCount64() - start < kAgentPortProbeMs) {
      TraceLog("CAdbSocket::CheckForwardTCPSocketPort CreateAdbSocket begin\n");
      const plat::SOCKET socket = plat::ConnectTcp(port, kAgentConnectMs);
      if (socket == plat::INVALID_SOCKET) {
        plat::Sleep(kAgentPortRetryMs);
        continue;
      }
      TraceLog("CAdbSocket::CheckForwardTCPSocketPort GetProxyVersion begin\n");
      const plat::HRESULT result = GetProxyVersion(socket, version_out);
      // The probe's connection is not handed on; callers open their own to the port recorded
      // below.
      plat::closesocket(socket);
      if (plat::SUCCEEDED(result)) {
        SetCurrentPort(port);
        return plat::S_OK;
      }
      TraceLog("CAdbSocket::CheckForwardTCPSocketPort Kill Connect begin\n");
      plat::Sleep(kAgentPortRetryMs);
    }
  }
  return plat::E_FAIL;
}

// Both halves have already shut the socket down where that is needed, so results are passed on as
// they are.
plat::HRESULT CAdbSocket::Exchange(const std::string& request, std::unique_ptr<char[]>* reply, plat::DWORD* length,
                                   plat::SOCKET socket, plat::DWORD* capacity) {
  const plat::HRESULT result = SendRequest(request, socket);
  if (plat::FAILED(result)) return result;
  return ReadReply(socket, reply, length, capacity);
}

plat::HRESULT CAdbSocket::SendRequest(const std::string& request, plat::SOCKET socket) {
  // An empty request is refused before anything is sent, so the stream stays in step.
  if (request.empty()) return plat::E_INVALIDARG;
  plat::HRESULT result = SendDataLen(static_cast<plat::DWORD>(request.size()), socket);
  // From here on the agent may hold part of a frame, and a new request on the same connection
  // would be read as its continuation.
  if (plat::FAILED(result)) return GiveUp(socket, result);
  TraceLog("send data begin\n");
  result = SendData(request.data(), socket, static_cast<plat::DWORD>(request.size()));
  return plat::FAILED(result) ? GiveUp(socket, result) : result;
}

// Here length must not be null, unlike in GetResultDataLen, because it is read back to size the
// body.
plat::HRESULT CAdbSocket::ReadReply(plat::SOCKET socket, std::unique_ptr<char[]>* reply, plat::DWORD* length,
                                    plat::DWORD* capacity) {
  plat::HRESULT result = GetResultDataLen(socket, length);
  if (plat::FAILED(result)) return GiveUp(socket, result);
  // A reply of length 0 was read whole: the stream is still in step.
  if (*length == 0) return plat::E_FAIL;
  result = GetResultData(*length, socket, reply, capacity);
  return plat::FAILED(result) ? GiveUp(socket, result) : result;
}

plat::HRESULT CAdbSocket::GiveUp(plat::SOCKET socket, plat::HRESULT result) {
  TraceLog("CAdbSocket: exchange failed (0x%08x), the connection is given up\n", static_cast<unsigned>(result));
  // Shut down but not closed: the handle still belongs to the caller, who would otherwise close it
  // a second time.
  plat::shutdown(socket, plat::SD_BOTH);
  return result;
}

// Polls with a wait of 0, so it does not block. Between the replies of an app list it can return
// false on a healthy connection, because the next frame may already be there.
bool CAdbSocket::IsInStep(plat::SOCKET socket) {
  // A connection in step has nothing to read between requests; a given-up one reads its end.
  return socket != plat::INVALID_SOCKET && plat::WaitReadable(socket, 0) == 0;
}

plat::HRESULT CAdbSocket::ExchangeText(const std::string& request, std::string* out, bool clean_up,
                                       plat::SOCKET socket) {
  std::unique_ptr<char[]> reply;
  plat::DWORD length = 0;
  const plat::HRESULT result = Exchange(request, &reply, &length, socket);
  if (plat::FAILED(result)) return result;
  // Built from the length, not up to the first zero byte. On failure out keeps its old content.
  std::string text(reply.get(), length);
  if (clean_up) CleanAgentReply(&text);
  if (out) *out = std::move(text);
  return plat::S_OK;
}

// Call once with send_request set, then without it until the text comes back empty. No other
// request may use the socket before that, or it would read a list frame as its own answer.
// ReadReply does not fit here, because it reports a frame of length 0 as an error.
plat::HRESULT CAdbSocket::GetAppsList(plat::SOCKET socket, bool send_request, std::string* out) {
  TraceLog("GetAppsList begin\n");
  if (send_request) {
    char request[kAgentRequestBuffer];
    std::snprintf(request, sizeof request, "{\"cmd\":\"getapp\", \"param\":{\"startid\":%d, \"endid\":%d}}", 0, 9);
    const plat::HRESULT sent = SendRequest(request, socket);
    if (plat::FAILED(sent)) return sent;
  }
  plat::DWORD length = 0;
  plat::HRESULT result = GetResultDataLen(socket, &length);
  if (plat::FAILED(result)) return GiveUp(socket, result);
  // The agent ends its list with a frame of length 0: the list's end, as an empty text.
  std::string text;
  if (length > 0) {
    std::unique_ptr<char[]> reply;
    result = GetResultData(length, socket, &reply);
    if (plat::FAILED(result)) return GiveUp(socket, result);
    text.assign(reply.get(), length);
    CleanAgentReply(&text);
  }
  if (out) *out = std::move(text);
  return plat::S_OK;
}

plat::HRESULT CAdbSocket::GetPhoneMemory(plat::SOCKET socket, std::string* out) {
  TraceLog("GetPhoneMemory begin\n");
  plat::SetReceiveTimeout(socket, kAgentStorageTimeoutMs);
  // No clean-up here: the reply reaches the caller with its escapes intact.
  return ExchangeText("{\"cmd\":\"getstorageinfo\"}", out, false, socket);
}

plat::HRESULT CAdbSocket::GetMediaById(plat::SOCKET socket, std::string* out, int media_type, long begin_id,
                                       int row_count) {
  TraceLog("GetMediaById begin\n");
  char request[kAgentRequestBuffer];
  // The numbers travel as JSON strings. Media type 2 with the default arguments gives
  // {"cmd":"getmedia", "type":"2", "param":{"begid":"-1", "rownum":"500"}}.
  std::snprintf(request, sizeof request,
                "{\"cmd\":\"getmedia\", \"type\":\"%d\", \"param\":{\"begid\":\"%ld\", \"rownum\":\"%d\"}}", media_type,
                begin_id, row_count);
  return ExchangeText(request, out, true, socket);
}

// The request is the caller's finished JSON, sent as it is; paths in it must already be escaped,
// for example with EscapeJsonText.
plat::HRESULT CAdbSocket::DelPhoneFileByPath(const std::string& request, std::string* out, plat::SOCKET socket) {
  TraceLog("DelPhoneFileByPath begin\n");
  return ExchangeText(request, out, true, socket);
}

plat::HRESULT CAdbSocket::SendFile2Pxy(plat::SOCKET socket, plat::UINT64 file_size, plat::UINT64 unread, int index,
                                       const std::string& name, const char* chunk, plat::DWORD chunk_length,
                                       std::string* out) {
  TraceLog("SendFile2Pxy begin\n");
  // The limit itself still passes: 2147483647 bytes are accepted, 2147483648 are not. Nothing has
  // been sent yet, so the connection stays usable.
  if (file_size > kAgentFileMax || unread > kAgentFileMax) {
    TraceLog("CAdbSocket::SendFile2Pxy file of %" PRIu64 " bytes refused: 2 GiB or more\n", file_size);
    return plat::E_INVALIDARG;
  }
  // The piece's Base64 text goes straight into the request, whose memory serves every piece.
  std::string& request = push_request_;
  // Assigning keeps the memory of the previous piece. It also makes the string shared state: two
  // pushes through the same object must not overlap.
  request.assign("{\"cmd\":\"pushfile\", \"filesize\":");
  request += std::to_string(file_size) + ", \"bufsize\":" + std::to_string(chunk_length) +
             ", \"idx\":" + std::to_string(index) + ", \"unread\":" + std::to_string(unread) + ", \"name\":\"" +
             EscapeJsonText(name) + "\", \"buf\":\"";
  // Base64 turns each started group of 3 bytes into 4 characters: 1048576 bytes need 1398104, plus
  // 2 for the closing quote and brace. Widening to size_t first keeps the sum from wrapping in 32
  // bits.
  request.reserve(request.size() + (std::size_t{chunk_length} + 2) / 3 * 4 + 2);
  // Needs no escaping, as the Base64 alphabet has neither quotes nor backslashes.
  Base64Append(chunk, chunk_length, request);
  request += "\"}";
  if (request.size() >= kAgentReplyMax) return plat::E_INVALIDARG;
  const plat::HRESULT result = ExchangeText(request, out, true, socket);
  if (plat::SUCCEEDED(result) && out) TraceLog("CAdbSocket::SendFile2Pxy %s\n", out->c_str());
  return result;
}

plat::HRESULT CAdbSocket::GetTopApps(plat::SOCKET socket, std::string* out) {
  TraceLog("GetTopApps begin\n");
  return ExchangeText("{\"cmd\":\"gettopapps\"}", out, true, socket);
}

plat::HRESULT CAdbSocket::PullFile2Pxy(const std::string& path, plat::SOCKET socket, int offset,
                                       std::unique_ptr<char[]>* out, plat::DWORD* out_length, plat::DWORD* capacity) {
  TraceLog("PullFile2Pxy begin\n");
  // Built to the path's length, as a push request is: a long phone path is no reason to fail.
  const std::string request = "{\"cmd\":\"pullfile\", \"offset\":\"" + std::to_string(offset) + "\", \"path\":\"" +
                              EscapeJsonText(path) + "\"}";
  // Refused before sending, so the connection stays in step. A reply of length 0 comes back from
  // Exchange as E_FAIL, also with the socket still open.
  if (offset < 0 || request.size() >= kAgentReplyMax) return plat::E_INVALIDARG;
  plat::DWORD length = 0;
  const plat::HRESULT result = Exchange(request, out, &length, socket, capacity);
  if (plat::SUCCEEDED(result) && out_length) *out_length = length;
  return result;
}

// Passes no capacity, so each thumbnail gets a new buffer that the caller owns. The request must
// be complete JSON, as for DelPhoneFileByPath.
plat::HRESULT CAdbSocket::GetThumbBitmap(const std::string& request, plat::SOCKET socket, std::unique_ptr<char[]>* out,
                                         plat::DWORD* out_length) {
  TraceLog("GetThumbBitmap begin\n");
  plat::DWORD length = 0;
  const plat::HRESULT result = Exchange(request, out, &length, socket);
  if (plat::SUCCEEDED(result) && out_length) *out_length = length;
  return result;
}
