// QuilmSetupEXE: loads the setup library beside it and runs the silent install ("/S", exactly)
// or the install dialog.
#include <string>

#include "installer/loader/setup_loader.h"

int main(int argc, char** argv) {
  const bool silent = argc == 2 && std::string(argv[1]) == "/S";
  return RunSetup(silent);
}
