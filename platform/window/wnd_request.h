// The window transport's request (internal to the layer): one message per connection.
// Little-endian: magic u32 0x314D5751, op u32 (1 send, 2 post), msg u32, wParam u64,
// lParam i64, dwData u64, cbData u32, then cbData bytes (WM_COPYDATA only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/win_types.h"

namespace plat::detail {

constexpr std::uint32_t kWndMagic = 0x314D5751;
constexpr std::uint32_t kWndOpSend = 1;
constexpr std::uint32_t kWndOpPost = 2;
constexpr std::size_t kWndHeaderSize = 40;
constexpr std::uint32_t kWndMaxData = 64u << 20;  // the largest WM_COPYDATA payload accepted

// True for a message whose wParam or lParam is an address in the sender's process (a timer
// procedure, a text buffer, a creation record, a device broadcast): such a message never
// crosses a process. WM_COPYDATA carries its bytes instead of its pointer.
bool CarriesPointer(UINT message, LPARAM lparam);

// The request for a message; WM_COPYDATA's lParam is read as its COPYDATASTRUCT.
std::vector<char> BuildWndRequest(std::uint32_t op, UINT message, WPARAM wparam, LPARAM lparam);

// Reads one request as its bytes arrive. The payload grows with what has arrived, never by
// what the header claims. A request this receiver does not serve (bad magic or op, a payload
// too large or on anything but a sent WM_COPYDATA, a message that carries a pointer) is
// refused as soon as its header is in.
class WndRequestReader {
 public:
  enum class State { kReading, kComplete, kRefused };

  // How many bytes the request still needs for its current part, the header or the payload
  // (0 once complete or refused): a read of that many never takes bytes past the request.
  std::size_t Wanted() const;
  // Takes the next bytes, the header and payload together or in any pieces; bytes past the
  // request's end break the protocol and refuse it.
  State Feed(const char* data, std::size_t size);
  State state() const { return state_; }

  std::uint32_t op() const { return op_; }
  UINT message() const { return message_; }
  WPARAM wparam() const { return wparam_; }
  LPARAM lparam() const { return lparam_; }
  ULONG_PTR dw_data() const { return dw_data_; }
  std::uint32_t cb_data() const { return cb_data_; }
  // The payload, complete once the state is kComplete.
  std::vector<char>& payload() { return payload_; }

 private:
  void ParseHeader();

  State state_ = State::kReading;
  char header_[kWndHeaderSize] = {};
  std::size_t header_have_ = 0;
  std::uint32_t op_ = 0;
  UINT message_ = 0;
  WPARAM wparam_ = 0;
  LPARAM lparam_ = 0;
  ULONG_PTR dw_data_ = 0;
  std::uint32_t cb_data_ = 0;
  std::vector<char> payload_;
};

}  // namespace plat::detail
