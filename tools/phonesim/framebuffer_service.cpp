/*
 * Answers one screen capture on a connected socket: the picture is decoded to 8-bit RGBA, repacked
 * into the configured pixel layout, and sent as a little-endian header followed by the pixels. The
 * picture is read before anything is written, so a missing or unreadable one becomes a failure
 * message instead of a half-sent capture. Faults come into play after the pixels are packed, so
 * they change the header or the sending, not the packed data.
 */
#include "tools/phonesim/framebuffer_service.h"

#include <png.h>
#include <sys/socket.h>

#include <map>
#include <sstream>
#include <vector>

#include "tools/phonesim/sim_io.h"

namespace phonesim {
namespace {

// Milliseconds allowed for a wait on the client after the last pixel; the drain loop passes it
// afresh for each byte.
constexpr int kDrainMs = 10000;

std::map<std::string, std::string> Settings(const Phone& phone) {
  std::map<std::string, std::string> settings;
  std::istringstream in(ReadFile(phone.folder() + "/framebuffer").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    // Splits at the first '=', so a value may contain more of them; a repeated key keeps its last
    // value.
    if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return settings;
}

bool LoadPicture(const Phone& phone, uint32_t* width, uint32_t* height, std::vector<unsigned char>* rgba) {
  const auto bytes = ReadFile(phone.folder() + "/screen.png");
  if (!bytes) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return false;
  // Setting the format between the two calls makes libpng convert grey, palette or 16-bit pictures
  // to four 8-bit channels; the row stride of 0 below means tightly packed rows.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *width = image.width;
  *height = image.height;
  return true;
}

}  // namespace

void ServeFramebuffer(int fd, const Phone& phone) {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> rgba;
  if (!LoadPicture(phone, &width, &height, &rgba)) {
    SendFail(fd, "no screen");
    return;
  }
  auto settings = Settings(phone);
  const std::string fault = settings["fault"];
  uint32_t version = settings["version"].empty() ? 1 : static_cast<uint32_t>(std::stoul(settings["version"]));
  const std::string layout = version == 16 ? "rgb565" : settings["layout"].empty() ? "rgba" : settings["layout"];
  const bool rgb565 = layout == "rgb565";
  const uint32_t bpp = rgb565 ? 16 : 32;

  std::string pixels;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned char r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
    if (rgb565) {
      // Keeps the top 5, 6 and 5 bits: pure red (255, 0, 0) gives 31 << 11 = 0xF800, sent low byte
      // first as 00 F8.
      const uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      pixels.push_back(static_cast<char>(v & 0xFF));
      pixels.push_back(static_cast<char>(v >> 8));
    } else if (layout == "bgra") {
      pixels += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), static_cast<char>(a)};
    } else {
      pixels += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
    }
  }

  uint32_t size = static_cast<uint32_t>(pixels.size());
  if (fault == "size_mismatch") size += 4;
  if (fault == "huge") width = height = 60000;
  // Changed only after the layout is chosen; 3 takes the header branch with bpp and channels but
  // no colour space, 13 words or 52 bytes.
  if (fault == "bad_version") version = 3;

  // Channel offsets and lengths: red, blue, green, alpha.
  uint32_t channels[8] = {0, 8, 16, 8, 8, 8, 24, 8};
  if (rgb565) {
    const uint32_t layout565[8] = {11, 5, 0, 5, 5, 6, 0, 0};
    std::copy(layout565, layout565 + 8, channels);
  } else if (layout == "bgra") {
    const uint32_t layout_bgra[8] = {16, 8, 0, 8, 8, 8, 24, 8};
    std::copy(layout_bgra, layout_bgra + 8, channels);
  }
  std::string header;
  AppendLe32(&header, version);
  if (version == 16) {
    AppendLe32(&header, size);
    AppendLe32(&header, width);
    AppendLe32(&header, height);
  } else {
    AppendLe32(&header, bpp);
    if (version == 2) AppendLe32(&header, 0);  // colour space
    AppendLe32(&header, size);
    AppendLe32(&header, width);
    AppendLe32(&header, height);
    for (const uint32_t value : channels) AppendLe32(&header, value);
  }
  if (!WriteAll(fd, header)) return;
  if (fault == "stall") {
    WriteAll(fd, pixels.data(), pixels.size() / 2);
    char ignored = 0;
    while (ReadExactly(fd, &ignored, 1)) {
    }
    return;
  }
  if (fault == "trickle") {
    // No pixel goes out until the client has sent one byte.
    char nudge = 0;
    if (!ReadExactly(fd, &nudge, 1)) return;
    for (const char byte : pixels) {
      if (!WriteAll(fd, &byte, 1) || PeerClosedWithin(fd, 100)) return;
    }
    return;
  }
  if (!WriteAll(fd, pixels)) return;
  // The client's nudge may come after the last pixel: closing with it unread would reset the
  // connection and drop pixels the client has not read yet. Half-close, then read until the
  // client closes (bounded).
  shutdown(fd, SHUT_WR);
  char ignored = 0;
  while (PeerClosedWithin(fd, kDrainMs) && ReadExactly(fd, &ignored, 1)) {
  }
}

}  // namespace phonesim
