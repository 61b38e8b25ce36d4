// What a start of the GUI is for, read from its command line.
#pragma once

#include <functional>
#include <string>

struct LaunchKind {
  int kind = 0;                 // kLaunch*
  bool start_helper = false;    // "server=on": start the helper program
  bool count_first_run = false; // the services program's start flag, the whole command line
};

// The tests on a lower-cased copy, in order, the first match deciding. file_exists tells
// whether the unchanged command line names an existing file.
LaunchKind ClassifyCommandLine(const std::wstring& command_line,
                               const std::function<bool(const std::wstring&)>& file_exists);

// The statistics key of this start (without the time).
std::wstring StartStatisticsKey(const std::wstring& command_line, int kind);
