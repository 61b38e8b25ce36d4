// DPInst: installs the system's own udev rule for the phone it is given, when the driver package names it.
#include "platform/usb/driver_rules_installer.h"

int main(int argc, char** argv) { return plat::RunDriverRulesInstaller(argc, argv); }
