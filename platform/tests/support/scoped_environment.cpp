/*
 * Records the earlier value on each Set and puts the values back at destruction.
 */
#include "platform/tests/support/scoped_environment.h"

#include <cstdlib>

ScopedEnvironment::~ScopedEnvironment() {
  // A variable set twice has two entries; going backwards, the oldest value is restored last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnvironment::Set(const char* name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}
