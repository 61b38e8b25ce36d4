/*
 * Builds the paths of the sysfs USB tree and of device nodes, and reads attribute files as text,
 * number or bytes. The readers are stacked: ReadNumber uses ReadText, ReadDescriptors uses
 * ReadBytes, and both chains end in ReadWholeFile. A failed read therefore comes back as nothing
 * or as an empty vector, and callers must test for that.
 */
#include "platform/usb/usb_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/file/locked_file.h"
#include "platform/usb/sysfs_root.h"

namespace plat::usb_sysfs {
namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// A bus or port number: 1 to 5 digits.
bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to || to - from > 5) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string DevicesDir() { return SysfsRoot() + "/bus/usb/devices"; }

std::string DriversDir() { return SysfsRoot() + "/bus/usb/drivers"; }

std::string DeviceNodePath(unsigned bus, unsigned devnum) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "/bus/usb/%03u/%03u", bus, devnum);
  return EnvOr("QUIL_DEV_ROOT", "/dev") + tail;
}

bool IsDeviceName(const std::string& name) {
  // "usb" alone is refused, since AllDigits rejects an empty range.
  if (name.rfind("usb", 0) == 0) return AllDigits(name, 3, name.size());
  const size_t dash = name.find('-');
  if (dash == std::string::npos || !AllDigits(name, 0, dash)) return false;
  size_t from = dash + 1;
  while (true) {
    const size_t dot = name.find('.', from);
    const size_t end = dot == std::string::npos ? name.size() : dot;
    // "1-2.3" passes with "2" and then "3"; "1-2." fails on the empty part after the dot.
    if (!AllDigits(name, from, end)) return false;
    if (dot == std::string::npos) return true;
    from = dot + 1;
  }
}

std::optional<std::string> ReadText(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (text && !text->empty() && text->back() == '\n') text->pop_back();
  return text;
}

std::optional<unsigned long> ReadNumber(const std::string& path, int base) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return std::nullopt;
  const char* begin = text->c_str();
  char* end = nullptr;
  const unsigned long value = std::strtoul(begin, &end, base);
  // strtoul stops at the first character that is no digit of the base, so only text without a
  // leading number is refused; "12 x" in base 10 gives 12.
  if (end == begin) return std::nullopt;
  return value;
}

std::vector<BYTE> ReadBytes(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) return {};
  return std::vector<BYTE>(bytes->begin(), bytes->end());
}

std::optional<Descriptors> ReadDescriptors(const std::string& device_dir) {
  const std::vector<BYTE> bytes = ReadBytes(device_dir + "/descriptors");
  if (bytes.size() < 18) return std::nullopt;
  Descriptors result;
  result.device.assign(bytes.begin(), bytes.begin() + 18);
  size_t at = 18;
  while (bytes.size() - at >= 9) {
    // The total length is little-endian: bytes 0x3B 0x00 give 59, covering the configuration and
    // all descriptors nested in it.
    const size_t total = bytes[at + 2] | (bytes[at + 3] << 8);
    // A length under 9 could not cover its own header, and 0 would keep the loop in place. One
    // past the end means a truncated file; the configurations read so far are kept.
    if (total < 9 || total > bytes.size() - at) break;
    result.configurations.emplace_back(bytes.begin() + at, bytes.begin() + at + total);
    at += total;
  }
  return result;
}

}  // namespace plat::usb_sysfs
