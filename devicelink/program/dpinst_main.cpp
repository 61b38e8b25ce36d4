// DPInst: installs the udev rule for the USB ids a driver package names.
#include "platform/usb/driver_rules_installer.h"

int main(int argc, char** argv) { return plat::RunDriverRulesInstaller(argc, argv); }
