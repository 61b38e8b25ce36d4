// The services' ADB manager on one simulated phone, as the benchmarks drive it: the phone is
// known to the device manager, its boot is taken as complete, and the agent is waited on.
#pragma once

#include <memory>
#include <string>

#include "services/adb/adb_manager.h"

// The manager, resumed on the phone with this serial; waits up to a minute for its agent (see
// IsAgentReady for whether it came).
std::unique_ptr<CAdbManager> StartManagerOnPhone(const std::string& serial);
