// The trace: silent until InitTraceLog finds the debug switch in the registry; then every
// line goes to the debug output and to the log file of this program.
// The format is narrow UTF-8 and checked by the compiler; pass wide text through
// plat::WideToUtf8(...).c_str().
#pragma once

void InitTraceLog();
void TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void UninitTraceLog();
