/*
 * Opens the database singleton once, with QUIL_APPDATA pointing to a temporary folder just for
 * that call, then restores the variable.
 */
#include "foundation/tests/support/process_database.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include "foundation/database/local_database.h"
#include "platform/tests/support/temp_folder.h"

CLocalDatabase* ProcessWideDatabase() {
  static TempFolder folder;  // removed at exit
  static CLocalDatabase* const database = [] {
    const char* previous = getenv("QUIL_APPDATA");
    // Copied because setenv may invalidate the pointer from getenv; nullopt records that the
    // variable was unset.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("QUIL_APPDATA", (folder / "appdata/").c_str(), 1);
    CLocalDatabase* opened = CLocalDatabase::GetInstance();
    if (saved) {
      setenv("QUIL_APPDATA", saved->c_str(), 1);
    } else {
      unsetenv("QUIL_APPDATA");
    }
    return opened;
  }();
  return database;
}
