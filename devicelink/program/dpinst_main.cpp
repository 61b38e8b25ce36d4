#include "platform/usb/driver_rules_installer.h"

int main(int argc, char** argv) { return plat::RunDriverRulesInstaller(argc, argv); }
