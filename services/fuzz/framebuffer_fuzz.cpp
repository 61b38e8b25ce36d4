// Feeds arbitrary bytes as the adb server's framebuffer answer (header and pixels, from the
// phone) to the screen capture, and a picture that comes through to the PNG writer. An even
// first byte builds a header that agrees with itself from the next bytes (so the pixel paths
// are reached at once); an odd one sends the rest as it stands.
#include <stdlib.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/socket.h"
#include "services/adb/screen_capture.h"

namespace {

constexpr plat::DWORD kReceiveMs = 50;
constexpr plat::DWORD kTotalMs = 2000;

plat::SOCKET g_listener = plat::INVALID_SOCKET;
std::wstring g_picture;

void Check(bool condition) {
  if (!condition) std::abort();
}

void AppendLe32(std::string* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A version 1 header for a small picture, its layout taken from the input.
std::string AgreeingHeader(const std::uint8_t* data, std::size_t size, std::size_t* used) {
  *used = size < 4 ? size : 4;
  const std::uint8_t a = size > 0 ? data[0] : 0;
  const std::uint8_t b = size > 1 ? data[1] : 0;
  const std::uint8_t c = size > 2 ? data[2] : 0;
  const std::uint8_t d = size > 3 ? data[3] : 0;
  const std::uint32_t bpp = a % 2 == 0 ? 16 : 32;
  const std::uint32_t width = 1 + b % 32;
  const std::uint32_t height = 1 + c % 32;
  std::string header;
  AppendLe32(&header, 1);
  AppendLe32(&header, bpp);
  AppendLe32(&header, width * height * bpp / 8);
  AppendLe32(&header, width);
  AppendLe32(&header, height);
  // Red, blue, green, alpha offsets and lengths: RGB565, BGRA, RGBA or an odd one.
  static const std::uint32_t kLayouts[4][8] = {{11, 5, 0, 5, 5, 6, 0, 0},
                                               {16, 8, 0, 8, 8, 8, 24, 8},
                                               {0, 8, 16, 8, 8, 8, 24, 8},
                                               {3, 7, 9, 1, 2, 8, 31, 8}};
  for (const std::uint32_t value : kLayouts[d % 4]) AppendLe32(&header, value);
  return header;
}

// The adb server's side of one capture: OKAY to the transport and to "framebuffer:", then the
// answer, then the end of what it sends; it reads until the client goes.
void Serve(const std::string& answer) {
  const plat::SOCKET peer = plat::AcceptConnection(g_listener, 5000);
  if (peer == plat::INVALID_SOCKET) return;
  plat::SetReceiveTimeout(peer, 5000);
  plat::SetSendTimeout(peer, 5000);
  for (int request = 0; request < 2; ++request) {
    char head[4];
    if (plat::ReceiveExactly(peer, head, sizeof head) != plat::S_OK) break;
    const unsigned long length = std::strtoul(std::string(head, 4).c_str(), nullptr, 16);
    std::string service(length, '\0');
    if (length > 0 && plat::ReceiveExactly(peer, service.data(), length) != plat::S_OK) break;
    if (plat::SendExactly(peer, "OKAY", 4) != plat::S_OK) break;
  }
  plat::SendExactly(peer, answer.data(), answer.size());
  // Everything is said: the capture meets the end at once instead of waiting for more.
  shutdown(peer, SHUT_WR);
  char ignored[64];
  while (plat::ReceiveSome(peer, ignored, sizeof ignored) > 0) {
  }
  plat::closesocket(peer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::WORD port = 0;
  g_listener = plat::ListenTcp(0, &port);
  Check(g_listener != plat::INVALID_SOCKET);
  setenv("ADB_SERVER_SOCKET", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  char folder[] = "/tmp/quil-framebuffer-fuzz-XXXXXX";
  Check(mkdtemp(folder) != nullptr);
  g_picture = std::wstring(folder, folder + sizeof folder - 1) + L"/screen.png";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::string answer;
  if (data[0] % 2 == 0) {
    std::size_t used = 0;
    answer = AgreeingHeader(data + 1, size - 1, &used);
    answer.append(reinterpret_cast<const char*>(data + 1 + used), size - 1 - used);
  } else {
    answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  std::thread server(Serve, answer);
  FramebufferInfo info;
  const plat::HRESULT result = CaptureFramebuffer(L"SIM0001", &info, kReceiveMs, kTotalMs);
  if (result == plat::S_OK) {
    // A picture only comes through whole: its bytes were all sent.
    Check(info.pixels != nullptr && info.size > 0 && info.size <= answer.size());
    Check(std::uint64_t{info.width} * info.height * (info.bpp / 8) == info.size);
    SaveFramebufferAsPng(info, g_picture);
  }
  server.join();
  return 0;
}
