/*
 * Wraps localtime_r and mktime; a null output pointer gives false before any conversion.
 */
#include "platform/base/local_time.h"

namespace plat {

bool LocalTime(std::time_t time, std::tm* local) {
  return local && localtime_r(&time, local) != nullptr;
}

std::time_t MakeLocalTime(std::tm local) {
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace plat
