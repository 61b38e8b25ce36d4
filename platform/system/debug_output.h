// Debug output in place of the debugger channel: written to stderr only when the environment
// variable QUIL_DEBUG_STDERR is set, otherwise dropped.
#pragma once

namespace plat {

void OutputDebugString(const wchar_t* text);
void OutputDebugStringA(const char* text);

}  // namespace plat
