/*
 * One process-wide atomic int, so threads exchange the level without a lock.
 */
#include "shell/pages/phone_sdk_level.h"

#include <atomic>

namespace {

std::atomic<int> g_phone_sdk_level{0};

}  // namespace

int GetPhoneSdkLevel() { return g_phone_sdk_level.load(); }

void SetPhoneSdkLevel(int level) { g_phone_sdk_level.store(level); }
