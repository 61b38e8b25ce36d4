// CAdbSocket: the phone agent's protocol over a TCP connection that adb forwards from the PC.
// Frames both ways: a 4-byte big-endian length, then the body (JSON requests; replies of at
// most 10 MiB). Lengths and bodies are read exactly; sends never raise SIGPIPE. Failures map
// to QUIL_E_CONNECTION_ABORTED, QUIL_E_CONNECTION_RESET or E_FAIL.
//
// The object holds no connection: callers own the socket and pass it in; one socket carries
// one command at a time. An exchange that fails after its request went out (a send error, a
// reply that stalls past its wait, a cut or oversized reply) shuts the socket down: a late
// answer is never read as the answer to another request. Its owner then closes it and
// connects again.
#pragma once

#include <memory>
#include <string>

#include "platform/net/socket.h"
#include "platform/base/win_types.h"

class CAdbExecutor;

class CAdbSocket {
 public:
  // data_wait_ms: how long a reply waits for each piece of its body (5000 ms); reply_wait_ms:
  // how long it waits for the reply to begin (20000 ms, the slowest request's limit).
  explicit CAdbSocket(plat::DWORD data_wait_ms = 5000, plat::DWORD reply_wait_ms = 20000)
      : data_wait_ms_(data_wait_ms), reply_wait_ms_(reply_wait_ms) {}
  virtual ~CAdbSocket() = default;

  // Framing.
  plat::HRESULT SendDataLen(plat::DWORD length, plat::SOCKET socket);
  plat::HRESULT SendData(const char* data, plat::SOCKET socket, plat::DWORD length);
  // The reply length; E_FAIL above 10 MiB.
  plat::HRESULT GetResultDataLen(plat::SOCKET socket, plat::DWORD* length);
  // Exactly length bytes, zero-terminated: into *out when capacity tells that the buffer it
  // holds is large enough, else into a new one (whose size then goes to *capacity).
  plat::HRESULT GetResultData(plat::DWORD length, plat::SOCKET socket, std::unique_ptr<char[]>* out,
                              plat::DWORD* capacity = nullptr);

  // The agent's version answer (JSON) into version_out.
  plat::HRESULT GetProxyVersion(plat::SOCKET socket, std::wstring* version_out);
  // Forwards and probes the agent ports in order; the first that answers becomes the current
  // agent port. S_OK or E_FAIL.
  plat::HRESULT CheckForwardTCPSocketPort(CAdbExecutor& executor, std::wstring* version_out);

  // Whether a connection is fit for the next request: open, not given up, and holding no
  // bytes that no request asked for.
  static bool IsInStep(plat::SOCKET socket);

  // The port the agent last answered on (0 before any); process-wide.
  static plat::WORD GetCurrentPort();
  static void SetCurrentPort(plat::WORD port);

  // Data commands: one request frame, one reply frame. Texts are UTF-8 (the ANSI code page).
  // The app list is the exception: one request (send_request), then one call per reply frame;
  // the agent's last frame, of length 0, reads as an empty text.
  plat::HRESULT GetAppsList(plat::SOCKET socket, bool send_request, std::string* out);
  plat::HRESULT GetPhoneMemory(plat::SOCKET socket, std::string* out);
  // One page of a media list: at most row_count rows from the id begin_id on (-1: the first).
  plat::HRESULT GetMediaById(plat::SOCKET socket, std::string* out, int media_type, long begin_id = -1,
                             int row_count = 500);
  plat::HRESULT DelPhoneFileByPath(const std::string& request, std::string* out, plat::SOCKET socket);
  // One chunk of a file: the whole file's size, the bytes still unread after this chunk, the
  // chunk's index from 0, the file's name, and the chunk.
  // Files of 2 GiB or more are refused (E_INVALIDARG): the request's numbers are 32-bit.
  plat::HRESULT SendFile2Pxy(plat::SOCKET socket, plat::UINT64 file_size, plat::UINT64 unread, int index,
                             const std::string& name, const char* chunk, plat::DWORD chunk_length, std::string* out);
  plat::HRESULT GetTopApps(plat::SOCKET socket, std::string* out);
  // The raw reply (zero-terminated) and its length; with capacity, the buffer *out holds is
  // used again when it is large enough (see GetResultData).
  plat::HRESULT PullFile2Pxy(const std::string& path, plat::SOCKET socket, int offset, std::unique_ptr<char[]>* out,
                             plat::DWORD* out_length = nullptr, plat::DWORD* capacity = nullptr);
  plat::HRESULT GetThumbBitmap(const std::string& request, plat::SOCKET socket, std::unique_ptr<char[]>* out,
                               plat::DWORD* out_length = nullptr);

 private:
  // Sends the framed request and reads one reply of at least one byte.
  plat::HRESULT Exchange(const std::string& request, std::unique_ptr<char[]>* reply, plat::DWORD* length,
                         plat::SOCKET socket, plat::DWORD* capacity = nullptr);
  // Sends the framed request.
  plat::HRESULT SendRequest(const std::string& request, plat::SOCKET socket);
  // One reply frame of at least one byte.
  plat::HRESULT ReadReply(plat::SOCKET socket, std::unique_ptr<char[]>* reply, plat::DWORD* length,
                          plat::DWORD* capacity = nullptr);
  // Shuts the socket down after a failed exchange; returns result.
  static plat::HRESULT GiveUp(plat::SOCKET socket, plat::HRESULT result);
  // Exchange with the reply as text, optionally with the backslash clean-up.
  plat::HRESULT ExchangeText(const std::string& request, std::string* out, bool clean_up, plat::SOCKET socket);

  // The reply length, its first byte awaited at most first_wait_ms.
  plat::HRESULT ReadReplyLength(plat::SOCKET socket, plat::DWORD* length, plat::DWORD first_wait_ms);
  // Exactly n bytes: the first within first_wait_ms, each further piece within data_wait_ms_.
  plat::HRESULT ReceiveWithin(plat::SOCKET socket, char* buffer, plat::DWORD n, plat::DWORD first_wait_ms);

  plat::DWORD data_wait_ms_;
  plat::DWORD reply_wait_ms_;
  // The last push request, kept for the next: a piece's text is 1.4 MB, more than the allocator
  // keeps, so each piece's memory was mapped and zeroed anew.
  std::string push_request_;
};

// Removes the backslash of the first "\n" escape and of the first "\r" escape of a reply.
void CleanAgentReply(std::string* reply);
// A JSON string's content: quotes, backslashes and control characters escaped.
std::string EscapeJsonText(const std::string& text);
