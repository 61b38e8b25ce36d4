/*
 * Reads hardware identifiers and caches one encoded id per process, preferring the disk serial to
 * the adapter address.
 */
#include "foundation/utility/machine_id.h"

#include <cstdio>
#include <mutex>

#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/system/machine_identity.h"

void GetDiskSerial(std::string& serial) {
  std::string found = plat::GetDiskSerialNumber();
  if (!found.empty()) serial = std::move(found);
}

int GetMacAddress(std::string& address) {
  plat::BYTE bytes[6] = {};
  if (!plat::GetAdapterAddress(bytes)) return kNrcNoAdapter;
  // Six hex pairs, five dashes and the NUL fill exactly 18 characters.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  address = text;
  return kNrcGoodReturn;
}

std::string GetPCID() {
  static std::once_flag once;
  static std::string pcid;
  // Threads that arrive together wait until the first has written pcid, so none returns it half
  // built.
  std::call_once(once, [] {
    std::string id;
    GetDiskSerial(id);
    if (id.empty()) GetMacAddress(id);
    std::wstring encoded;
    UriEncode("+#&%", encoded, id);
    pcid = plat::WideToUtf8(encoded);
  });
  return pcid;
}
