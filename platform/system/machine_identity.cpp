/*
 * Reads a disk serial and a network hardware address out of sysfs. Both lookups list a folder in
 * sorted order and discard entries that do not qualify, but they choose differently: the disk
 * search stops at the first usable serial, while the adapter search collects the candidates and
 * then picks the best. An attribute that cannot be read comes back as empty text and does not end
 * the search.
 */
#include "platform/system/machine_identity.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/file/locked_file.h"
#include "platform/usb/sysfs_root.h"

namespace plat {
namespace fs = std::filesystem;
namespace {

// A sysfs attribute's bytes; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  return ReadWholeFile(path.string()).value_or(std::string()).substr(0, 4096);
}

// The attribute as one text: up to a NUL, without the line end.
std::string ReadLine(const fs::path& path) {
  std::string text = ReadAttribute(path);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Empty text is blank too, so one test covers a missing attribute and one holding only padding.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

bool IsSkippedDisk(const std::string& name, const fs::path& dir) {
  // Matched as prefixes of the kernel's device names, so "md" covers both "md0" and "md127".
  static const std::string_view kVirtual[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
  for (std::string_view prefix : kVirtual) {
    if (name.starts_with(prefix)) return true;
  }
  return ReadLine(dir / "removable") == "1";
}

// The serial of the SCSI unit serial number page: a 4-byte head, then the text.
std::string SerialFromVpdPage(const fs::path& path) {
  const std::string page = ReadAttribute(path);
  // Byte 1 is the page code and bytes 2 and 3 the length, high byte first: 00 80 00 14 announces
  // 20 characters from offset 4. substr cuts the length down when the page is shorter.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  const std::size_t length =
      static_cast<std::size_t>(static_cast<unsigned char>(page[2]) << 8 | static_cast<unsigned char>(page[3]));
  std::string serial = page.substr(4, length);
  return serial.substr(0, serial.find('\0'));
}

std::string DiskSerial(const fs::path& disk) {
  const fs::path device = disk / "device";
  const std::string candidates[] = {ReadLine(device / "serial"), ReadLine(disk / "serial"),
                                    SerialFromVpdPage(device / "vpd_pg80"),
                                    ReadLine(device / "wwid"), ReadLine(disk / "wwid")};
  for (const std::string& serial : candidates) {
    if (!IsBlank(serial)) return serial;
  }
  return {};
}

// directory_iterator gives no fixed order, so sorting keeps the result the same from run to run.
// The order is by bytes: "sdaa" comes before "sdb". A folder that cannot be opened gives an empty
// list.
std::vector<std::string> SortedEntries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "aa:bb:cc:dd:ee:ff" into six bytes.
bool ParseAddress(const std::string& text, BYTE address[6]) {
  // Six pairs and five colons make 17 characters; pair i starts at 3 * i. On failure address may
  // already hold some bytes.
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    const int high = HexDigit(text[i * 3]);
    const int low = HexDigit(text[i * 3 + 1]);
    if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return false;
    address[i] = static_cast<BYTE>(high << 4 | low);
  }
  return true;
}

constexpr int kLoopbackType = 772;  // ARPHRD_LOOPBACK

}  // namespace

std::string GetDiskSerialNumber() {
  const fs::path block = fs::path(SysfsRoot()) / "block";
  for (const std::string& name : SortedEntries(block)) {
    if (IsSkippedDisk(name, block / name)) continue;
    std::string serial = DiskSerial(block / name);
    if (!serial.empty()) return serial;
  }
  return {};
}

BOOL GetAdapterAddress(BYTE address[6]) {
  struct Adapter {
    bool physical = false;
    long index = 0;
    BYTE address[6] = {};
  };
  const fs::path net = fs::path(SysfsRoot()) / "class" / "net";
  std::vector<Adapter> adapters;
  for (const std::string& name : SortedEntries(net)) {
    const fs::path dir = net / name;
    if (name == "lo" || std::atoi(ReadLine(dir / "type").c_str()) == kLoopbackType) continue;
    Adapter adapter;
    // Addresses of another length, such as the 20-byte InfiniBand ones, fail here and the adapter
    // is passed over.
    if (!ParseAddress(ReadLine(dir / "address"), adapter.address)) continue;
    if (std::all_of(std::begin(adapter.address), std::end(adapter.address), [](BYTE b) { return b == 0; })) {
      continue;
    }
    std::error_code error;
    adapter.physical = fs::exists(dir / "device", error);
    adapter.index = std::atol(ReadLine(dir / "ifindex").c_str());
    adapters.push_back(adapter);
  }
  // A physical adapter with index 5 beats a virtual one with index 2; the index decides only
  // within a group.
  const auto first = std::min_element(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) {
    if (a.physical != b.physical) return a.physical;
    return a.index < b.index;
  });
  if (first == adapters.end()) return FALSE;
  std::copy(std::begin(first->address), std::end(first->address), address);
  return TRUE;
}

}  // namespace plat
