// Starts the task helper (QuilmTask) with one of its command words (foundation/base/task_words.h).
#pragma once

#include <string>

#include "platform/base/win_types.h"

// How long a step that needs the helper's work done (an install, an uninstall) waits for it.
inline constexpr plat::DWORD kTaskWordWaitMs = 30000;

// Runs the helper of program_folder (the folder of the running programs when empty) with the
// word as its one argument. With wait_ms 0 it returns once the helper started (a GUI thread
// must not wait); else it waits up to wait_ms and ends a helper that runs longer. True when it
// started and, when waited for, ended by itself in time.
bool RunTaskWord(const wchar_t* word, plat::DWORD wait_ms, const std::wstring& program_folder = L"");
