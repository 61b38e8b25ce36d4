#include "services/adb/screen_capture.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "devicelink/adb/adb_server_address.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/net/socket.h"
#include "platform/thread/thread.h"
#include "services/adb/rgb_png_writer.h"

namespace {

constexpr plat::DWORD kConnectMs = 3000;
constexpr std::uint32_t kVersionFull = 1;
constexpr std::uint32_t kVersionColorSpace = 2;
constexpr std::uint32_t kVersionRgb565 = 16;

class ScopedSocket {
 public:
  explicit ScopedSocket(plat::SOCKET socket) : socket_(socket) {}
  ~ScopedSocket() {
    if (socket_ != plat::INVALID_SOCKET) plat::closesocket(socket_);
  }
  plat::SOCKET get() const { return socket_; }

 private:
  plat::SOCKET socket_;
};

// The capture's reads: each piece within the socket's receive time-out, all of them before the
// capture's deadline, so a server that trickles bytes cannot hold the capture.
class CaptureReader {
 public:
  CaptureReader(plat::SOCKET socket, plat::DWORD receive_ms, plat::DWORD total_ms)
      : socket_(socket), receive_ms_(receive_ms), deadline_(plat::GetTickCount64() + total_ms) {}

  bool Send(const void* data, size_t length) { return plat::SendExactly(socket_, data, length) == plat::S_OK; }

  // Exactly length bytes.
  bool Receive(void* buffer, size_t length) {
    if (plat::ReceiveWithin(socket_, buffer, length, {receive_ms_, receive_ms_, deadline_}) == plat::S_OK) return true;
    if (plat::GetTickCount64() >= deadline_) TraceLog("CaptureFramebuffer: past its time limit");
    return false;
  }

  // One request of the adb server's host protocol: 4 hex digits of length, the text, "OKAY".
  bool Request(const std::string& service) {
    char head[5];
    std::snprintf(head, sizeof(head), "%04X", static_cast<unsigned>(service.size()));
    const std::string message = head + service;
    char status[4];
    return Send(message.data(), message.size()) && Receive(status, sizeof(status)) &&
           std::string(status, sizeof(status)) == "OKAY";
  }

  bool ReadWords(std::uint32_t* words, size_t count) {
    std::vector<unsigned char> bytes(count * 4);
    if (!Receive(bytes.data(), bytes.size())) return false;
    for (size_t i = 0; i < count; ++i) {
      words[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                 (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
    }
    return true;
  }

 private:
  plat::SOCKET socket_;
  plat::DWORD receive_ms_;
  plat::UINT64 deadline_;
};

// The header as the service sends it, or false for a version that is not known.
bool ReadHeader(CaptureReader& reader, FramebufferInfo* info) {
  std::uint32_t version = 0;
  if (!reader.ReadWords(&version, 1)) return false;
  std::uint32_t w[13] = {};
  if (version == kVersionFull || version == kVersionColorSpace) {
    // Version 2 adds the colour space after the bit count.
    const bool space = version == kVersionColorSpace;
    if (!reader.ReadWords(w, space ? 13 : 12)) return false;
    const std::uint32_t* rest = space ? w + 2 : w + 1;
    info->bpp = w[0];
    info->size = rest[0];
    info->width = rest[1];
    info->height = rest[2];
    info->red_offset = rest[3];
    info->red_length = rest[4];
    info->blue_offset = rest[5];
    info->blue_length = rest[6];
    info->green_offset = rest[7];
    info->green_length = rest[8];
    info->alpha_offset = rest[9];
    info->alpha_length = rest[10];
    return true;
  }
  if (version == kVersionRgb565) {
    if (!reader.ReadWords(w, 3)) return false;
    info->bpp = 16;
    info->size = w[0];
    info->width = w[1];
    info->height = w[2];
    info->red_offset = 11;
    info->red_length = 5;
    info->blue_offset = 0;
    info->blue_length = 5;
    info->green_offset = 5;
    info->green_length = 6;
    return true;
  }
  return false;
}

// The pixel count and byte size must agree before a byte of pixels is read.
bool HeaderAgrees(const FramebufferInfo& info) {
  if (info.bpp != 16 && info.bpp != 32) return false;
  if (info.width == 0 || info.height == 0 || info.width > kFramebufferMaxSide || info.height > kFramebufferMaxSide) {
    return false;
  }
  return std::uint64_t{info.width} * info.height * (info.bpp / 8) == info.size;
}

// Expands a channel of `bits` bits to 8.
plat::BYTE Expand(std::uint32_t value, int bits) {
  return static_cast<plat::BYTE>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

// The layouts a picture is made of: RGB565 (blue at 0), BGRA (blue at 0) and RGBA (blue at 16).
bool IsKnownLayout(const FramebufferInfo& info) {
  return (info.bpp == 16 && info.blue_offset == 0) ||
         (info.bpp == 32 && (info.blue_offset == 0 || info.blue_offset == 16));
}

// count pixels of a known layout as RGB bytes.
void ToRgb(const FramebufferInfo& layout, const plat::BYTE* in, size_t count, plat::BYTE* out) {
  if (layout.bpp == 16) {
    for (size_t i = 0; i < count; ++i, in += 2, out += 3) {
      const std::uint32_t v = in[0] | (in[1] << 8);
      out[0] = Expand(v >> 11, 5);
      out[1] = Expand((v >> 5) & 0x3F, 6);
      out[2] = Expand(v & 0x1F, 5);
    }
    return;
  }
  // BGRA keeps blue in the first byte, RGBA red.
  const int red = layout.blue_offset == 0 ? 2 : 0;
  const int blue = 2 - red;
  for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
    out[0] = in[red];
    out[1] = in[1];
    out[2] = in[blue];
  }
}

// The rows of a capture in pieces of about this many bytes: small enough that a piece is
// encoded while the next one is on its way, large enough that a read is worth its call.
constexpr size_t kPieceBytes = 256 * 1024;

std::uint32_t RowBytes(const FramebufferInfo& layout) { return layout.width * (layout.bpp / 8); }

std::uint32_t PieceRows(const FramebufferInfo& layout) {
  return static_cast<std::uint32_t>(std::clamp<size_t>(kPieceBytes / RowBytes(layout), 1, layout.height));
}

// A PNG of a capture of a known layout, made of its rows in pieces as they come.
class FramebufferPng {
 public:
  explicit FramebufferPng(const FramebufferInfo& layout)
      : layout_(layout), writer_(layout.width, layout.height), rgb_(size_t{PieceRows(layout)} * layout.width * 3) {}

  bool AddRows(const plat::BYTE* pixels, std::uint32_t rows) {
    const std::uint32_t piece = PieceRows(layout_);
    for (std::uint32_t done = 0; done < rows; done += piece) {
      const std::uint32_t count = std::min(piece, rows - done);
      ToRgb(layout_, pixels + size_t{done} * RowBytes(layout_), size_t{count} * layout_.width, rgb_.data());
      if (!writer_.AddRows(rgb_.data(), count)) return false;
    }
    return true;
  }

  bool Finish(const std::wstring& path) { return writer_.Finish(path); }

 private:
  const FramebufferInfo& layout_;
  RgbPngWriter writer_;
  std::vector<plat::BYTE> rgb_;
};

// The exchange up to the pixels, on a connection to the adb server: the phone's transport, the
// service, a header that agrees with itself and the byte that asks for the pixels.
bool AskForPixels(CaptureReader& reader, const std::wstring& serial, FramebufferInfo* header) {
  const std::string transport =
      serial.empty() || serial == L"NULL" ? "host:transport" : "host:transport:" + plat::WideToUtf8(serial);
  if (!reader.Request(transport) || !reader.Request("framebuffer:")) return false;
  if (!ReadHeader(reader, header) || !HeaderAgrees(*header)) {
    TraceLog("CaptureFramebuffer bad header %ux%u bpp %u size %u", header->width, header->height, header->bpp,
             header->size);
    return false;
  }
  const char nudge = 0;
  return reader.Send(&nudge, 1);
}

// A connection to the adb server whose sends wait at most send_ms; INVALID_SOCKET without one.
plat::SOCKET ConnectToServer(plat::DWORD send_ms) {
  const AdbServerAddress address = GetAdbServerAddress();
  const plat::SOCKET socket = plat::ConnectTcp(address.port, kConnectMs, address.host.c_str());
  if (socket != plat::INVALID_SOCKET) plat::SetSendTimeout(socket, send_ms);
  return socket;
}

}  // namespace

plat::HRESULT CaptureFramebuffer(const std::wstring& serial, FramebufferInfo* info, plat::DWORD receive_ms,
                                 plat::DWORD total_ms) {
  if (info == nullptr) return plat::E_INVALIDARG;
  ScopedSocket socket(ConnectToServer(receive_ms));
  if (socket.get() == plat::INVALID_SOCKET) return plat::E_FAIL;
  CaptureReader reader(socket.get(), receive_ms, total_ms);
  FramebufferInfo header;
  if (!AskForPixels(reader, serial, &header)) return plat::E_FAIL;
  header.pixels.reset(new (std::nothrow) plat::BYTE[header.size]);
  if (header.pixels == nullptr) return plat::E_OUTOFMEMORY;
  if (!reader.Receive(header.pixels.get(), header.size)) return plat::E_FAIL;
  *info = std::move(header);
  return plat::S_OK;
}

int SaveFramebufferAsPng(const FramebufferInfo& info, const std::wstring& path) {
  if (info.pixels == nullptr || path.empty() || !HeaderAgrees(info) || !IsKnownLayout(info)) return 0;
  FramebufferPng png(info);
  return png.AddRows(info.pixels.get(), info.height) && png.Finish(path) ? 1 : 0;
}

plat::HRESULT SaveScreenshot(const std::wstring& serial, int* width, int* height, std::string* path,
                             plat::DWORD receive_ms, plat::DWORD total_ms) {
  ScopedSocket socket(ConnectToServer(receive_ms));
  if (socket.get() == plat::INVALID_SOCKET) return plat::E_FAIL;
  CaptureReader reader(socket.get(), receive_ms, total_ms);
  FramebufferInfo header;
  if (!AskForPixels(reader, serial, &header) || !IsKnownLayout(header)) return plat::E_FAIL;
  FramebufferPng png(header);
  const std::uint32_t piece = PieceRows(header);
  std::vector<plat::BYTE> pixels(size_t{piece} * RowBytes(header));
  for (std::uint32_t row = 0; row < header.height; row += piece) {
    const std::uint32_t count = std::min(piece, header.height - row);
    if (!reader.Receive(pixels.data(), size_t{count} * RowBytes(header)) || !png.AddRows(pixels.data(), count)) {
      return plat::E_FAIL;
    }
  }
  const std::wstring file = CUtilityFuncs::GetAppDataPath(L"skin/") + kScreenshotFile;
  if (!png.Finish(file)) return plat::E_FAIL;
  *width = static_cast<int>(header.width);
  *height = static_cast<int>(header.height);
  *path = plat::WideToUtf8(file);
  return plat::S_OK;
}
