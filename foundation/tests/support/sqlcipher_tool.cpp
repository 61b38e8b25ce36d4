/*
 * Pipes statements into the sqlcipher tool through a shell and collects all it prints.
 */
#include "foundation/tests/support/sqlcipher_tool.h"

#include <cstdio>

const char kSqlcipherKeyPragma[] = "PRAGMA key='{5C1B7E93-2D46-4A8F-9E03-B7D61F2A4C58}';";

std::string RunSqlcipher(const std::string& database, const std::string& statements) {
  // The shell sees the statements in double quotes, so SQL single quotes pass through unchanged.
  const std::string command =
      "printf '%s\\n' \"" + statements + "\" | sqlcipher -batch '" + database + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
    output.append(buffer, read);
  }
  pclose(pipe);
  return output;
}
