/*
 * Turns a window message into the flat byte form sent between processes, and turns arriving bytes
 * back into its fields. BuildWndRequest writes the fields in a fixed order that ParseHeader reads
 * back at matching offsets, so the two must change together. On the receiving side, Feed collects
 * the header, has ParseHeader judge it once, and only then lets payload bytes in; complete and
 * refused both end the reading.
 */
#include "platform/window/wnd_request.h"

#include <algorithm>

namespace plat::detail {
namespace {

void Put(std::vector<char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t Get(const char* in, int bytes) {
  std::uint64_t value = 0;
  // The unsigned char cast keeps a byte such as 0xFF from being sign-extended and setting every
  // higher bit of the value.
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

}  // namespace

bool CarriesPointer(UINT message, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
      return true;
    case WM_TIMER:  // lParam: the procedure DispatchMessage would call
    case WM_DEVICECHANGE:  // lParam: a broadcast record, for the events that have one
      return lparam != 0;
    default:
      return false;
  }
}

std::vector<char> BuildWndRequest(std::uint32_t op, UINT message, WPARAM wparam, LPARAM lparam) {
  std::vector<char> request;
  const COPYDATASTRUCT* data = nullptr;
  if (message == WM_COPYDATA && lparam) data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  // A null lpData counts as no payload whatever cbData says, so the size written always matches
  // the bytes appended.
  const std::uint32_t size = data && data->lpData ? data->cbData : 0;
  request.reserve(kWndHeaderSize + size);
  Put(request, kWndMagic, 4);
  Put(request, op, 4);
  Put(request, message, 4);
  Put(request, wparam, 8);
  // The sender's COPYDATASTRUCT address means nothing to the receiver, so zero goes out in its
  // place.
  Put(request, message == WM_COPYDATA ? 0 : static_cast<std::uint64_t>(lparam), 8);
  Put(request, data ? data->dwData : 0, 8);
  Put(request, size, 4);
  if (size > 0) {
    const auto* bytes = static_cast<const char*>(data->lpData);
    request.insert(request.end(), bytes, bytes + size);
  }
  return request;
}

std::size_t WndRequestReader::Wanted() const {
  if (state_ != State::kReading) return 0;
  if (header_have_ < kWndHeaderSize) return kWndHeaderSize - header_have_;
  return cb_data_ - payload_.size();
}

WndRequestReader::State WndRequestReader::Feed(const char* data, std::size_t size) {
  if (state_ != State::kReading) {
    if (size > 0) state_ = State::kRefused;  // bytes past the request's end
    return state_;
  }
  if (header_have_ < kWndHeaderSize) {
    const std::size_t take = std::min(size, kWndHeaderSize - header_have_);
    std::copy_n(data, take, header_ + header_have_);
    header_have_ += take;
    data += take;
    size -= take;
    if (header_have_ < kWndHeaderSize) return state_;
    ParseHeader();
    // The state is final here, so this call goes one level deep at most: leftover bytes turn even
    // a complete request into a refused one, and none leave it as it is.
    if (state_ != State::kReading) return Feed(data, size);
  }
  // The payload never outgrows cb_data_, so the subtraction cannot wrap. With cb_data_ 10, a first
  // feed of 45 bytes fills the 40-byte header and leaves 5 here; a later feed of 6 is refused.
  if (size > cb_data_ - payload_.size()) {
    state_ = State::kRefused;
    return state_;
  }
  payload_.insert(payload_.end(), data, data + size);
  if (payload_.size() == cb_data_) state_ = State::kComplete;
  return state_;
}

void WndRequestReader::ParseHeader() {
  const std::uint64_t magic = Get(header_, 4);
  op_ = static_cast<std::uint32_t>(Get(header_ + 4, 4));
  message_ = static_cast<UINT>(Get(header_ + 8, 4));
  wparam_ = static_cast<WPARAM>(Get(header_ + 12, 8));
  lparam_ = static_cast<LPARAM>(Get(header_ + 20, 8));
  dw_data_ = static_cast<ULONG_PTR>(Get(header_ + 28, 8));
  cb_data_ = static_cast<std::uint32_t>(Get(header_ + 36, 4));
  const bool copy_data = op_ == kWndOpSend && message_ == WM_COPYDATA;
  const bool served = magic == kWndMagic && (op_ == kWndOpSend || op_ == kWndOpPost) &&
                      (op_ == kWndOpSend || message_ != WM_COPYDATA) &&
                      cb_data_ <= (copy_data ? kWndMaxData : 0) &&
                      !CarriesPointer(message_, copy_data ? 0 : lparam_);
  if (!served) {
    state_ = State::kRefused;
  } else if (cb_data_ == 0) {
    state_ = State::kComplete;
  }
}

}  // namespace plat::detail
