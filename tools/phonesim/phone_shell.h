// The simulated phone's shell: splits a command line the way sh does (quotes, backslashes,
// ";", "&&" and line breaks between commands) and runs the commands the system sends against
// the phone state: getprop, pm (list packages, path, install, uninstall, set-install-location),
// dumpsys package, am start, cat, ls, rm, mkdir, echo.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/phonesim/phone_state.h"

namespace phonesim {

// Called for "am start -n <component>" of an installed package, before the answer.
using ActivityStarted = std::function<void(const Phone& phone, const std::string& component)>;

// Runs a command line; out receives what the commands print (standard output and error).
// Returns the last command's exit status.
int RunShell(const Phone& phone, const std::string& command_line, std::string* out,
             const ActivityStarted& activity_started);

// Words of one command line, split into commands ("a; b && c" -> [[a], [b], [c]]).
std::vector<std::vector<std::string>> SplitCommands(const std::string& command_line);

}  // namespace phonesim
