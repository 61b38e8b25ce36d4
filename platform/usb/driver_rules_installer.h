// The driver installer program that stands in DPInst's place ("DPInst.exe" maps to it). It
// takes DPInst's command line
//   DPInst /F /PATH "<package folder>" /SE /SW /LM
// copies the package's udev rules ("*.rules" with plain names) into the udev rules folder
// (the first folder of $QUIL_DRIVER_PATH, else /etc/udev/rules.d), then has udev reload its
// rules and apply them to the USB devices ("udevadm", or the program $QUIL_UDEVADM names).
// Without the right to write the rules folder it runs itself again through pkexec.
#pragma once

namespace plat {

// The program's whole run: 0 when every rule was installed and udev took them, else 1.
int RunDriverRulesInstaller(int argc, char** argv);

}  // namespace plat
