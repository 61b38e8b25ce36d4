// QuilmTask's entry: its command words, else a crash report.
#pragma once

#include <string>
#include <vector>

// Runs the command word that the one argument is (compared exactly); true when it was one.
bool DispatchCommandWord(const std::wstring& argument);

// The program's entry with its arguments (program path first): a command word when there is
// exactly one argument and it is a word, else a crash report. Always 0.
int TaskWinMain(const std::vector<std::wstring>& args);
