// The setup program's work: load the setup library by its absolute path beside the program
// and call the export the mode asks for; a library that cannot load is explained (the reason
// and the Debian packages that bring what is missing).
#pragma once

#include <string>

// 0 when the export ran and succeeded; the silent install's result; 1 when the library or its
// export is missing.
int RunSetup(bool silent);

// The Debian package that ships a missing shared object, or empty when not known.
std::string PackageOfLibrary(const std::string& library);
