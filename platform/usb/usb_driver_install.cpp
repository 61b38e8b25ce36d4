#include "platform/usb/usb_driver_install.h"

#include <cstdio>

namespace plat {

std::wstring DriverRuleFileName(WORD vendor_id, WORD product_id) {
  wchar_t name[40];
  std::swprintf(name, 40, L"51-quil-%04x-%04x.rules", vendor_id, product_id);
  return name;
}

std::string DriverRuleText(WORD vendor_id, WORD product_id) {
  char text[256];
  std::snprintf(text, sizeof text,
                "# Dunmerra phone driver: USB\\VID_%04X&PID_%04X\n"
                "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", MODE=\"0660\", "
                "TAG+=\"uaccess\"\n",
                vendor_id, product_id, vendor_id, product_id);
  return text;
}

}  // namespace plat
