// Runs the installed task helper with one of its command words and waits for it (bounded).
#pragma once

#include <string>

void RunTaskWord(const std::wstring& program_folder, const wchar_t* word);
