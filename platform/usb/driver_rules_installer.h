// The driver installer program that stands in DPInst's place ("DPInst.exe" maps to it). It
// takes DPInst's command line and the ids of the phone the package was fetched for
//   DPInst /F /PATH "<package folder>" /SE /SW /LM /VID <hhhh> /PID <hhhh>
// reads the package's "*.rules" files only for the USB ids they name (a package whose rules do
// anything else, or that is too large, is refused and nothing is installed), and installs the
// system's own rule (DriverRuleText) for that one phone, under the system's own file name, into
// the udev rules folder (the first folder of $QUIL_DRIVER_PATH, else /etc/udev/rules.d) when
// the package names the phone's vendor and product; it grants nothing else the package names,
// and refuses a package that does not name the phone (a rule for a whole vendor does not). A
// file there that this program did not write is never replaced. Then udev reloads its rules
// and applies them to the USB devices ("udevadm", or the program $QUIL_UDEVADM names). Without
// the right to write the rules folder it runs itself again through pkexec.
#pragma once

namespace plat {

// The program's whole run: 0 when the phone's rule is in place and udev took it, else 1.
int RunDriverRulesInstaller(int argc, char** argv);

}  // namespace plat
