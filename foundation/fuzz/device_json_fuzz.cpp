// Builds the device JSON from a record with fuzzed texts and numbers and reads it back: the
// builder always writes JSON the reader takes, with the ids and the port unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The next text of the input: a length byte, then up to that many UTF-16 units.
std::wstring NextText(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return {};
  std::size_t length = data[0];
  ++data, --size;
  std::u16string units;
  while (length-- > 0 && size >= 2) {
    units += static_cast<char16_t>(data[0] | data[1] << 8);
    data += 2, size -= 2;
  }
  return plat::Utf16ToWide(units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  DeviceRecord record;
  USBDeviceInfo& info = record.Info;
  info.VendorID = static_cast<plat::WORD>(data[0] | data[1] << 8);
  info.ProductID = static_cast<plat::WORD>(data[2] | data[3] << 8);
  info.UsbPort = data[4] | data[5] << 8;
  info.PDAPlatform = data[6];
  const int interfaces = data[7] % (kInterfaceTableSize + 1);
  for (int i = 0; i < interfaces; ++i) {
    info.InterfaceClass[i] = static_cast<plat::BYTE>(data[8] + i);
    info.InterfaceSubClass[i] = data[9];
    info.InterfaceProtocol[i] = data[10];
  }
  data += 12, size -= 12;
  info.ManufactureName = NextText(data, size);
  info.ProductName = NextText(data, size);
  info.SerialNum = NextText(data, size);
  info.UsbCtrlName = NextText(data, size);

  std::wstring json;
  CJsonUtility::BuildDeviceJson(&json, record);
  USBDeviceInfo back;
  Check(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json), &back) == 1);
  Check(back.VendorID == info.VendorID && back.ProductID == info.ProductID);
  Check(back.UsbPort == info.UsbPort);
  return 0;
}
