// The setup library's exports: the silent install and the install dialog.
#include "installer/setup_exports.h"

#include "installer/inst_dialog.h"
#include "installer/setup_steps.h"

extern "C" __attribute__((visibility("default"))) int ShowInstDialog(void*) { return RunInstallDialog(); }

extern "C" __attribute__((visibility("default"))) int SilentInst() { return SilentInstall(); }
